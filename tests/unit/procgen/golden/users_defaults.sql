-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_insert;hash=7f340ca99b504add
CREATE PROCEDURE `shop`.`sp_users_insert`(IN `p_email` varchar(120))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`users` (`email`) VALUES (`p_email`);
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_insert_full;hash=1caf476074fe3b77
CREATE PROCEDURE `shop`.`sp_users_insert_full`(IN `p_email` varchar(120), IN `p_deleted_at` datetime)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`users` (`email`, `deleted_at`) VALUES (`p_email`, `p_deleted_at`);
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_upsert;hash=ed47c50b95783d34
CREATE PROCEDURE `shop`.`sp_users_upsert`(IN `p_email` varchar(120))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`users` (`email`) VALUES (`p_email`) ON DUPLICATE KEY UPDATE `email` = VALUES(`email`);
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_upsert_full;hash=f77ad5d6a440293f
CREATE PROCEDURE `shop`.`sp_users_upsert_full`(IN `p_email` varchar(120), IN `p_deleted_at` datetime)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`users` (`email`, `deleted_at`) VALUES (`p_email`, `p_deleted_at`) ON DUPLICATE KEY UPDATE `email` = VALUES(`email`), `deleted_at` = VALUES(`deleted_at`);
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_update;hash=b59dc62380c314ec
CREATE PROCEDURE `shop`.`sp_users_update`(IN `p_id` int(11), IN `p_email` varchar(120), IN `p_deleted_at` datetime)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`users` SET `email` = `p_email`, `deleted_at` = `p_deleted_at` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_patch;hash=c5d99ad6e75fb71c
CREATE PROCEDURE `shop`.`sp_users_patch`(IN `p_id` int(11), IN `p_email` varchar(120), IN `p_deleted_at` datetime)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`users` SET `email` = COALESCE(`p_email`, `email`), `deleted_at` = COALESCE(`p_deleted_at`, `deleted_at`) WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_get;hash=3925e15ce11b7de2
CREATE PROCEDURE `shop`.`sp_users_get`(IN `p_id` int(11))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  SELECT `id`, `email`, `deleted_at` FROM `shop`.`users` WHERE `id` = `p_id` AND `deleted_at` IS NULL;
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_delete;hash=39b7962a5e55b2d0
CREATE PROCEDURE `shop`.`sp_users_delete`(IN `p_id` int(11))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`users` SET `deleted_at` = NOW() WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_list;hash=a3948294c4715099
CREATE PROCEDURE `shop`.`sp_users_list`(IN `p_search` VARCHAR(255), IN `p_email` varchar(120), IN `p_deleted_at` datetime, IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_where TEXT DEFAULT '';
  DECLARE v_sort VARCHAR(64);
  DECLARE v_dir VARCHAR(4);
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_sort = CASE p_sort WHEN 'id' THEN '`id`' ELSE '`id`' END;
  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `id`, `email`, `deleted_at`) LIKE CONCAT(''%'', ?, ''%'')) AND `deleted_at` IS NULL AND (? IS NULL OR `email` = ?) AND (? IS NULL OR `deleted_at` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_email`;
  SET @drv_filter_1 = `p_deleted_at`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `id`, `email`, `deleted_at` FROM `shop`.`users`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_filter_1, @drv_filter_1, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=users;schema=9dd98b69288df87d;procedure=sp_users_purge_batch;hash=41771b557beb4429
CREATE PROCEDURE `shop`.`sp_users_purge_batch`(IN `p_limit` INT)
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_chunk INT DEFAULT 0;
  DECLARE v_affected INT DEFAULT 1;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_chunk = LEAST(GREATEST(COALESCE(p_limit, 1000), 1), 10000);
  REPEAT
    START TRANSACTION;
    DELETE FROM `shop`.`users` WHERE `deleted_at` IS NOT NULL ORDER BY `id` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  UNTIL v_affected = 0 END REPEAT;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_users_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_users_purge_batch`;

-- grants
(none)

-- warnings
Temizleme procedure'ü 1000 satırlık parçalarla çalışır; yalnızca soft delete ile silinmiş satırları kalıcı olarak siler.
delete procedure'ü fiziksel silme yerine yumuşak silme uygular.

-- metadata
{"kind":"crud_procedures","version":1,"table":"users","schemaHash":"9dd98b69288df87d","hash":"fad914735f7b2181","procedures":["sp_users_insert","sp_users_insert_full","sp_users_upsert","sp_users_upsert_full","sp_users_update","sp_users_patch","sp_users_get","sp_users_delete","sp_users_list","sp_users_purge_batch"]}

-- effective
{"softDeleteColumn":"deleted_at","rowVersionColumn":null,"errorLogTable":null,"filterColumns":["email","deleted_at"],"sortColumns":["id"],"archiveTable":null,"chunkSize":1000,"sqlSecurity":"INVOKER"}
