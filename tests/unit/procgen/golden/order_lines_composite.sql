-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_insert;hash=5ce3aeae889c11c9
CREATE PROCEDURE `shop`.`sp_order_lines_insert`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32))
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
  INSERT INTO `shop`.`order_lines` (`order_id`, `line_no`, `sku`) VALUES (`p_order_id`, `p_line_no`, `p_sku`);
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_insert_full;hash=869b0e65897a2ca0
CREATE PROCEDURE `shop`.`sp_order_lines_insert_full`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32), IN `p_qty` int(11), IN `p_version` int(10) unsigned, IN `p_is_deleted` tinyint(1))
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
  INSERT INTO `shop`.`order_lines` (`order_id`, `line_no`, `sku`, `qty`, `version`, `is_deleted`) VALUES (`p_order_id`, `p_line_no`, `p_sku`, `p_qty`, `p_version`, `p_is_deleted`);
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_upsert;hash=351263e4cfacaf1a
CREATE PROCEDURE `shop`.`sp_order_lines_upsert`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32))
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
  INSERT INTO `shop`.`order_lines` (`order_id`, `line_no`, `sku`) VALUES (`p_order_id`, `p_line_no`, `p_sku`) ON DUPLICATE KEY UPDATE `sku` = VALUES(`sku`);
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_upsert_full;hash=0207c373ba10e7ee
CREATE PROCEDURE `shop`.`sp_order_lines_upsert_full`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32), IN `p_qty` int(11), IN `p_version` int(10) unsigned, IN `p_is_deleted` tinyint(1))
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
  INSERT INTO `shop`.`order_lines` (`order_id`, `line_no`, `sku`, `qty`, `version`, `is_deleted`) VALUES (`p_order_id`, `p_line_no`, `p_sku`, `p_qty`, `p_version`, `p_is_deleted`) ON DUPLICATE KEY UPDATE `sku` = VALUES(`sku`), `qty` = VALUES(`qty`), `version` = VALUES(`version`), `is_deleted` = VALUES(`is_deleted`);
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_update;hash=e35b255884d1c577
CREATE PROCEDURE `shop`.`sp_order_lines_update`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32), IN `p_qty` int(11), IN `p_version` int(10) unsigned, IN `p_is_deleted` tinyint(1))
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
  UPDATE `shop`.`order_lines` SET `sku` = `p_sku`, `qty` = `p_qty`, `version` = `version` + 1, `is_deleted` = `p_is_deleted` WHERE `order_id` = `p_order_id` AND `line_no` = `p_line_no` AND `version` = `p_version`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_patch;hash=dacbc4188c091fc1
CREATE PROCEDURE `shop`.`sp_order_lines_patch`(IN `p_order_id` int(11), IN `p_line_no` smallint(6), IN `p_sku` varchar(32), IN `p_qty` int(11), IN `p_is_deleted` tinyint(1), IN `p_version` int(10) unsigned)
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
  UPDATE `shop`.`order_lines` SET `sku` = COALESCE(`p_sku`, `sku`), `qty` = COALESCE(`p_qty`, `qty`), `is_deleted` = COALESCE(`p_is_deleted`, `is_deleted`), `version` = `version` + 1 WHERE `order_id` = `p_order_id` AND `line_no` = `p_line_no` AND `version` = `p_version`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_get;hash=fd70156cb6f872bc
CREATE PROCEDURE `shop`.`sp_order_lines_get`(IN `p_order_id` int(11), IN `p_line_no` smallint(6))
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
  SELECT `order_id`, `line_no`, `sku`, `qty`, `total`, `note`, `version`, `is_deleted` FROM `shop`.`order_lines` WHERE `order_id` = `p_order_id` AND `line_no` = `p_line_no` AND `is_deleted` = 0;
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_delete;hash=f3966b067979c3b3
CREATE PROCEDURE `shop`.`sp_order_lines_delete`(IN `p_order_id` int(11), IN `p_line_no` smallint(6))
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
  UPDATE `shop`.`order_lines` SET `is_deleted` = 1 WHERE `order_id` = `p_order_id` AND `line_no` = `p_line_no`;
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_list;hash=315666221725cb87
CREATE PROCEDURE `shop`.`sp_order_lines_list`(IN `p_search` VARCHAR(255), IN `p_sku` varchar(32), IN `p_qty` int(11), IN `p_total` decimal(12,2), IN `p_note` text, IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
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
  SET v_sort = CASE p_sort WHEN 'order_id' THEN '`order_id`' WHEN 'line_no' THEN '`line_no`' ELSE '`order_id`' END;
  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `order_id`, `line_no`, `sku`, `qty`, `total`, `note`, `version`, `is_deleted`) LIKE CONCAT(''%'', ?, ''%'')) AND `is_deleted` = 0 AND (? IS NULL OR `sku` = ?) AND (? IS NULL OR `qty` = ?) AND (? IS NULL OR `total` = ?) AND (? IS NULL OR `note` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_sku`;
  SET @drv_filter_1 = `p_qty`;
  SET @drv_filter_2 = `p_total`;
  SET @drv_filter_3 = `p_note`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `order_id`, `line_no`, `sku`, `qty`, `total`, `note`, `version`, `is_deleted` FROM `shop`.`order_lines`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_filter_1, @drv_filter_1, @drv_filter_2, @drv_filter_2, @drv_filter_3, @drv_filter_3, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=order_lines;schema=a564d203ebe4165d;procedure=sp_order_lines_purge_batch;hash=4e3bbc05bfcaf9d8
CREATE PROCEDURE `shop`.`sp_order_lines_purge_batch`(IN `p_limit` INT)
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
    DELETE FROM `shop`.`order_lines` WHERE `is_deleted` = 1 ORDER BY `order_id`, `line_no` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  UNTIL v_affected = 0 END REPEAT;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_order_lines_purge_batch`;

-- grants
(none)

-- warnings
Temizleme procedure'ü 1000 satırlık parçalarla çalışır; yalnızca soft delete ile silinmiş satırları kalıcı olarak siler.
delete procedure'ü fiziksel silme yerine yumuşak silme uygular.
update procedure'ü iyimser eşzamanlılık denetimi yapar; çakışmada SQLSTATE 45000 döner.

-- metadata
{"kind":"crud_procedures","version":1,"table":"order_lines","schemaHash":"a564d203ebe4165d","hash":"3bfe2b907b339304","procedures":["sp_order_lines_insert","sp_order_lines_insert_full","sp_order_lines_upsert","sp_order_lines_upsert_full","sp_order_lines_update","sp_order_lines_patch","sp_order_lines_get","sp_order_lines_delete","sp_order_lines_list","sp_order_lines_purge_batch"]}

-- effective
{"softDeleteColumn":"is_deleted","rowVersionColumn":"version","errorLogTable":null,"filterColumns":["sku","qty","total","note"],"sortColumns":["order_id","line_no"],"archiveTable":null,"chunkSize":1000,"sqlSecurity":"INVOKER"}
