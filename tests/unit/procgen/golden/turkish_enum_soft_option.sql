-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_insert;hash=dab59dbe5d40afe8
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_insert`(IN `p_kod` char(8))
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
  INSERT INTO `shop`.`müşteri_siparişleri` (`kod`) VALUES (`p_kod`);
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_insert_full;hash=95863e51270ec4a0
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_insert_full`(IN `p_kod` char(8), IN `p_durum` enum('acik','kapali'), IN `p_removed_on` date)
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
  INSERT INTO `shop`.`müşteri_siparişleri` (`kod`, `durum`, `removed_on`) VALUES (`p_kod`, `p_durum`, `p_removed_on`);
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_upsert;hash=a73245a304b848b4
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_upsert`(IN `p_kod` char(8))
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
  INSERT INTO `shop`.`müşteri_siparişleri` (`kod`) VALUES (`p_kod`) ON DUPLICATE KEY UPDATE `kod` = `kod`;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_upsert_full;hash=1b0d4bde777c1352
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_upsert_full`(IN `p_kod` char(8), IN `p_durum` enum('acik','kapali'), IN `p_removed_on` date)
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
  INSERT INTO `shop`.`müşteri_siparişleri` (`kod`, `durum`, `removed_on`) VALUES (`p_kod`, `p_durum`, `p_removed_on`) ON DUPLICATE KEY UPDATE `durum` = VALUES(`durum`), `removed_on` = VALUES(`removed_on`);
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_update;hash=f987005e6c58e2de
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_update`(IN `p_kod` char(8), IN `p_durum` enum('acik','kapali'), IN `p_removed_on` date)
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
  UPDATE `shop`.`müşteri_siparişleri` SET `durum` = `p_durum`, `removed_on` = `p_removed_on` WHERE `kod` = `p_kod`;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_patch;hash=2e63aeba3bdc32eb
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_patch`(IN `p_kod` char(8), IN `p_durum` enum('acik','kapali'), IN `p_removed_on` date)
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
  UPDATE `shop`.`müşteri_siparişleri` SET `durum` = COALESCE(`p_durum`, `durum`), `removed_on` = COALESCE(`p_removed_on`, `removed_on`) WHERE `kod` = `p_kod`;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_get;hash=6dbd9685a99b7318
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_get`(IN `p_kod` char(8))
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
  SELECT `kod`, `durum`, `removed_on` FROM `shop`.`müşteri_siparişleri` WHERE `kod` = `p_kod` AND `removed_on` IS NULL;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_delete;hash=3f0a16922076ff9d
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_delete`(IN `p_kod` char(8))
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
  UPDATE `shop`.`müşteri_siparişleri` SET `removed_on` = NOW() WHERE `kod` = `p_kod`;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_list;hash=191b680fb31cd1f5
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_list`(IN `p_search` VARCHAR(255), IN `p_durum` enum('acik','kapali'), IN `p_removed_on` date, IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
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
  SET v_sort = CASE p_sort WHEN 'kod' THEN '`kod`' ELSE '`kod`' END;
  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `kod`, `durum`, `removed_on`) LIKE CONCAT(''%'', ?, ''%'')) AND `removed_on` IS NULL AND (? IS NULL OR `durum` = ?) AND (? IS NULL OR `removed_on` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_durum`;
  SET @drv_filter_1 = `p_removed_on`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `kod`, `durum`, `removed_on` FROM `shop`.`müşteri_siparişleri`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_filter_1, @drv_filter_1, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=müşteri_siparişleri;schema=10123dc8bca7969d;procedure=sp_müşteri_siparişleri_purge_batch;hash=a2a8f176c93bf730
CREATE PROCEDURE `shop`.`sp_müşteri_siparişleri_purge_batch`(IN `p_limit` INT)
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
  SET v_chunk = LEAST(GREATEST(COALESCE(p_limit, 1), 1), 10000);
  REPEAT
    START TRANSACTION;
    DELETE FROM `shop`.`müşteri_siparişleri` WHERE `removed_on` IS NOT NULL ORDER BY `kod` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  UNTIL v_affected = 0 END REPEAT;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_müşteri_siparişleri_purge_batch`;

-- grants
(none)

-- warnings
Temizleme procedure'ü 1 satırlık parçalarla çalışır; yalnızca soft delete ile silinmiş satırları kalıcı olarak siler.
delete procedure'ü fiziksel silme yerine yumuşak silme uygular.

-- metadata
{"kind":"crud_procedures","version":1,"table":"müşteri_siparişleri","schemaHash":"10123dc8bca7969d","hash":"c918b0f18697cefe","procedures":["sp_müşteri_siparişleri_insert","sp_müşteri_siparişleri_insert_full","sp_müşteri_siparişleri_upsert","sp_müşteri_siparişleri_upsert_full","sp_müşteri_siparişleri_update","sp_müşteri_siparişleri_patch","sp_müşteri_siparişleri_get","sp_müşteri_siparişleri_delete","sp_müşteri_siparişleri_list","sp_müşteri_siparişleri_purge_batch"]}

-- effective
{"softDeleteColumn":"removed_on","rowVersionColumn":null,"errorLogTable":null,"filterColumns":["durum","removed_on"],"sortColumns":["kod"],"archiveTable":null,"chunkSize":1,"sqlSecurity":"INVOKER"}
