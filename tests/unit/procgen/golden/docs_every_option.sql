CREATE TABLE IF NOT EXISTS `shop`.`crud_errors` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `procedure_name` VARCHAR(128) NOT NULL,
  `sqlstate` CHAR(5) NOT NULL,
  `errno` INT NOT NULL,
  `message` TEXT NULL,
  `db_user` VARCHAR(128) NOT NULL,
  `created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_error_log_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `shop`.`docs_archive` LIKE `shop`.`docs`;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_insert;hash=acaff46d94a463c3
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_insert`(IN `p_title` varchar(200), IN `p_created_by` varchar(128), IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_insert', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`docs` (`title`, `created_by`, `updated_by`) VALUES (`p_title`, COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), COALESCE(NULLIF(p_actor, ''), CURRENT_USER()));
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_insert_full;hash=69bb458fccf10a4d
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_insert_full`(IN `p_title` varchar(200), IN `p_body` mediumtext, IN `p_created_by` varchar(128), IN `p_updated_by` varchar(128), IN `p_updated_at` timestamp, IN `p_silinme_zamani` datetime, IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_insert_full', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`docs` (`title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani`) VALUES (`p_title`, `p_body`, COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), `p_updated_at`, `p_silinme_zamani`);
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_upsert;hash=62aeb9ad3ef0e977
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_upsert`(IN `p_title` varchar(200), IN `p_created_by` varchar(128), IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_upsert', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`docs` (`title`, `created_by`, `updated_by`) VALUES (`p_title`, COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), COALESCE(NULLIF(p_actor, ''), CURRENT_USER())) ON DUPLICATE KEY UPDATE `title` = VALUES(`title`), `updated_by` = COALESCE(NULLIF(p_actor, ''), CURRENT_USER());
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_upsert_full;hash=3dac7d75da1590bd
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_upsert_full`(IN `p_title` varchar(200), IN `p_body` mediumtext, IN `p_created_by` varchar(128), IN `p_updated_by` varchar(128), IN `p_updated_at` timestamp, IN `p_silinme_zamani` datetime, IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_upsert_full', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`docs` (`title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani`) VALUES (`p_title`, `p_body`, COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), `p_updated_at`, `p_silinme_zamani`) ON DUPLICATE KEY UPDATE `title` = VALUES(`title`), `body` = VALUES(`body`), `updated_by` = COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), `updated_at` = VALUES(`updated_at`), `silinme_zamani` = VALUES(`silinme_zamani`);
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_update;hash=600c5793bf00f1b5
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_update`(IN `p_id` bigint(20), IN `p_title` varchar(200), IN `p_body` mediumtext, IN `p_created_by` varchar(128), IN `p_updated_by` varchar(128), IN `p_updated_at` timestamp, IN `p_silinme_zamani` datetime, IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_update', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`docs` SET `title` = `p_title`, `body` = `p_body`, `updated_by` = COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), `updated_at` = NOW(), `silinme_zamani` = `p_silinme_zamani` WHERE `id` = `p_id` AND `updated_at` = `p_updated_at`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_patch;hash=f1f98b77a0590247
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_patch`(IN `p_id` bigint(20), IN `p_title` varchar(200), IN `p_body` mediumtext, IN `p_created_by` varchar(128), IN `p_updated_by` varchar(128), IN `p_silinme_zamani` datetime, IN `p_updated_at` timestamp, IN `p_actor` VARCHAR(128))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_patch', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`docs` SET `title` = COALESCE(`p_title`, `title`), `body` = COALESCE(`p_body`, `body`), `updated_by` = COALESCE(NULLIF(p_actor, ''), CURRENT_USER()), `silinme_zamani` = COALESCE(`p_silinme_zamani`, `silinme_zamani`), `updated_at` = NOW() WHERE `id` = `p_id` AND `updated_at` = `p_updated_at`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_get;hash=b0ee6a957b0178f1
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_get`(IN `p_id` bigint(20))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_get', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SELECT `id`, `title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani` FROM `shop`.`docs` WHERE `id` = `p_id` AND `silinme_zamani` IS NULL;
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_delete;hash=d91be26a2a98fa9e
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_delete`(IN `p_id` bigint(20))
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_delete', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`docs` SET `silinme_zamani` = NOW() WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_list;hash=57e9e24a4521ecfa
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_list`(IN `p_search` VARCHAR(255), IN `p_title` varchar(200), IN `p_created_by` varchar(128), IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
SQL SECURITY DEFINER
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
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_list', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_sort = CASE p_sort WHEN 'title' THEN '`title`' WHEN 'id' THEN '`id`' ELSE '`id`' END;
  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `id`, `title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani`) LIKE CONCAT(''%'', ?, ''%'')) AND `silinme_zamani` IS NULL AND (? IS NULL OR `title` = ?) AND (? IS NULL OR `created_by` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_title`;
  SET @drv_filter_1 = `p_created_by`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `id`, `title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani` FROM `shop`.`docs`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_filter_1, @drv_filter_1, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=docs;schema=c19471a71a0053f6;procedure=sp_docs_archive_batch;hash=e6995f4ceb6521c8
CREATE DEFINER = 'app'@'localhost' PROCEDURE `shop`.`sp_docs_archive_batch`(IN `p_limit` INT)
SQL SECURITY DEFINER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_chunk INT DEFAULT 0;
  DECLARE v_affected INT DEFAULT 1;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`crud_errors` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_docs_archive_batch', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_chunk = LEAST(GREATEST(COALESCE(p_limit, 100000), 1), 10000);
  WHILE v_affected > 0 DO
    START TRANSACTION;
    INSERT INTO `shop`.`docs_archive` (`id`, `title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani`) SELECT `id`, `title`, `body`, `created_by`, `updated_by`, `updated_at`, `silinme_zamani` FROM `shop`.`docs` WHERE `silinme_zamani` IS NOT NULL ORDER BY `id` LIMIT v_chunk;
    DELETE FROM `shop`.`docs` WHERE `silinme_zamani` IS NOT NULL ORDER BY `id` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  END WHILE;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_docs_archive_batch`;

-- grants
GRANT CREATE ROUTINE ON `shop`.* TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_insert` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_insert_full` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_upsert` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_upsert_full` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_update` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_patch` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_get` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_delete` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_list` TO 'app'@'%', 'report'@'10.0.0.%';
GRANT EXECUTE ON PROCEDURE `shop`.`sp_docs_archive_batch` TO 'app'@'%', 'report'@'10.0.0.%';

-- warnings
Arşiv procedure'ü 100000 satırlık parçalarla çalışır ve her parçada COMMIT eder; yalnızca soft delete ile silinmiş satırları taşır.
created_by, updated_by sütunu CURRENT_USER() ile doldurulur; bağlantı havuzu kullanıyorsanız uygulama kullanıcısını `p_actor` ile geçirin.
delete procedure'ü fiziksel silme yerine yumuşak silme uygular.
update procedure'ü iyimser eşzamanlılık denetimi yapar; çakışmada SQLSTATE 45000 döner.
Hata günlüğü tablosu kişisel veri içerebilir; KVKK saklama politikası uygulayın.

-- metadata
{"kind":"crud_procedures","version":1,"table":"docs","schemaHash":"c19471a71a0053f6","hash":"1b4f8d47d3a3fcfd","procedures":["sp_docs_insert","sp_docs_insert_full","sp_docs_upsert","sp_docs_upsert_full","sp_docs_update","sp_docs_patch","sp_docs_get","sp_docs_delete","sp_docs_list","sp_docs_archive_batch"]}

-- effective
{"softDeleteColumn":"silinme_zamani","rowVersionColumn":"updated_at","errorLogTable":"crud_errors","filterColumns":["title","created_by"],"sortColumns":["title","id"],"archiveTable":"docs_archive","chunkSize":100000,"sqlSecurity":"DEFINER"}
