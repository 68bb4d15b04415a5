-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_insert;hash=b2922941e744a241
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_insert`(IN `p_id` int(11))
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
  INSERT INTO `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` (`id`) VALUES (`p_id`);
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five__1da85509_insert_full;hash=8a19542969e25ced
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_insert_full`(IN `p_id` int(11), IN `p_v` varchar(10))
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
  INSERT INTO `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` (`id`, `v`) VALUES (`p_id`, `p_v`);
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_upsert;hash=6bf80c69a459f3af
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_upsert`(IN `p_id` int(11))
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
  INSERT INTO `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` (`id`) VALUES (`p_id`) ON DUPLICATE KEY UPDATE `id` = `id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five__1da85509_upsert_full;hash=40f4fc26ff1cda51
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_upsert_full`(IN `p_id` int(11), IN `p_v` varchar(10))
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
  INSERT INTO `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` (`id`, `v`) VALUES (`p_id`, `p_v`) ON DUPLICATE KEY UPDATE `v` = VALUES(`v`);
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_update;hash=463fcf802401c420
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_update`(IN `p_id` int(11), IN `p_v` varchar(10))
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
  UPDATE `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` SET `v` = `p_v` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_patch;hash=a79375a2636fa48c
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_patch`(IN `p_id` int(11), IN `p_v` varchar(10))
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
  UPDATE `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` SET `v` = COALESCE(`p_v`, `v`) WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_get;hash=1bbdc0103136a897
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_get`(IN `p_id` int(11))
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
  SELECT `id`, `v` FROM `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_delete;hash=57b93bd2a66c39fe
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_delete`(IN `p_id` int(11))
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
  DELETE FROM `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_list;hash=3dc1b424ec78a868
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_list`(IN `p_search` VARCHAR(255), IN `p_v` varchar(10), IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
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
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `id`, `v`) LIKE CONCAT(''%'', ?, ''%'')) AND (? IS NULL OR `v` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_v`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `id`, `v` FROM `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx;schema=9af5b456c32bfbd7;procedure=sp_a_table_name_that_is_exactly_fifty_five__1da85509_purge_batch;hash=27d17bbc57e619a7
CREATE PROCEDURE `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_purge_batch`(IN `p_limit` INT)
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
    DELETE FROM `shop`.`a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx` ORDER BY `id` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  UNTIL v_affected = 0 END REPEAT;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_a_table_name_that_is_exactly_fifty_five__1da85509_purge_batch`;

-- grants
(none)

-- warnings
Temizleme procedure'ü 1000 satırlık parçalarla çalışır; soft delete sütunu yok; tüm satırları kalıcı olarak siler.

-- metadata
{"kind":"crud_procedures","version":1,"table":"a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx","schemaHash":"9af5b456c32bfbd7","hash":"6f2f2b7b76cbb0cb","procedures":["sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_insert","sp_a_table_name_that_is_exactly_fifty_five__1da85509_insert_full","sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_upsert","sp_a_table_name_that_is_exactly_fifty_five__1da85509_upsert_full","sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_update","sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_patch","sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_get","sp_a_table_name_that_is_exactly_fifty_five_bytes_1da85509_delete","sp_a_table_name_that_is_exactly_fifty_five_bytes_long_xxxx_list","sp_a_table_name_that_is_exactly_fifty_five__1da85509_purge_batch"]}

-- effective
{"softDeleteColumn":null,"rowVersionColumn":null,"errorLogTable":null,"filterColumns":["v"],"sortColumns":["id"],"archiveTable":null,"chunkSize":1000,"sqlSecurity":"INVOKER"}
