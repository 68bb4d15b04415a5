CREATE TABLE IF NOT EXISTS `shop`.`log'\` (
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

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_insert;hash=65f2b04faa61b2d9
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_insert`(IN `p_na\me'` varchar(20))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_insert', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`it's\ a;b
c` (`na\me'`) VALUES (`p_na\me'`);
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_insert_full;hash=a11dd998e7445311
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_insert_full`(IN `p_na\me'` varchar(20), IN `p_row_version` datetime(3))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_insert_full', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`it's\ a;b
c` (`na\me'`, `row_version`) VALUES (`p_na\me'`, `p_row_version`);
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_upsert;hash=7300d697fd89b90f
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_upsert`(IN `p_na\me'` varchar(20))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_upsert', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`it's\ a;b
c` (`na\me'`) VALUES (`p_na\me'`) ON DUPLICATE KEY UPDATE `na\me'` = VALUES(`na\me'`);
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_upsert_full;hash=dabc3a31a3eb0d66
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_upsert_full`(IN `p_na\me'` varchar(20), IN `p_row_version` datetime(3))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_upsert_full', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  INSERT INTO `shop`.`it's\ a;b
c` (`na\me'`, `row_version`) VALUES (`p_na\me'`, `p_row_version`) ON DUPLICATE KEY UPDATE `na\me'` = VALUES(`na\me'`), `row_version` = VALUES(`row_version`);
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_update;hash=b6872d0e92bc47c7
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_update`(IN `p_id` int(11), IN `p_na\me'` varchar(20), IN `p_row_version` datetime(3))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_update', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`it's\ a;b
c` SET `na\me'` = `p_na\me'`, `row_version` = NOW() WHERE `id` = `p_id` AND `row_version` = `p_row_version`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_patch;hash=797faf66d1333851
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_patch`(IN `p_id` int(11), IN `p_na\me'` varchar(20), IN `p_row_version` datetime(3))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_patch', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  UPDATE `shop`.`it's\ a;b
c` SET `na\me'` = COALESCE(`p_na\me'`, `na\me'`), `row_version` = NOW() WHERE `id` = `p_id` AND `row_version` = `p_row_version`;
  IF ROW_COUNT() = 0 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kayıt başkası tarafından değiştirildi veya bulunamadı.';
  END IF;
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_get;hash=0c05f1f6400a16c2
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_get`(IN `p_id` int(11))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_get', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SELECT `id`, `na\me'`, `row_version` FROM `shop`.`it's\ a;b
c` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_delete;hash=2aa9f4ae98a5bca8
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_delete`(IN `p_id` int(11))
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_delete', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  DELETE FROM `shop`.`it's\ a;b
c` WHERE `id` = `p_id`;
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_list;hash=5d90c6ec03c097db
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_list`(IN `p_search` VARCHAR(255), IN `p_na\me'` varchar(20), IN `p_row_version` datetime(3), IN `p_sort` VARCHAR(64), IN `p_dir` VARCHAR(4), IN `p_limit` INT, IN `p_offset` INT)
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
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_list', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_sort = CASE p_sort WHEN 'na\\me''' THEN '`na\\me''`' ELSE '`id`' END;
  SET v_dir = IF(LOWER(COALESCE(p_dir, 'asc')) = 'desc', 'DESC', 'ASC');
  SET v_where = CONCAT(' WHERE (? IS NULL OR ? = '''' OR CONCAT_WS('' '', `id`, `na\\me''`, `row_version`) LIKE CONCAT(''%'', ?, ''%'')) AND (? IS NULL OR `na\\me''` = ?) AND (? IS NULL OR `row_version` = ?)', '');
  SET @drv_search = p_search;
  SET @drv_filter_0 = `p_na\me'`;
  SET @drv_filter_1 = `p_row_version`;
  SET @drv_limit = LEAST(GREATEST(COALESCE(p_limit, 100), 1), 1000);
  SET @drv_offset = GREATEST(COALESCE(p_offset, 0), 0);
  SET @sql = CONCAT('SELECT `id`, `na\\me''`, `row_version` FROM `shop`.`it''s\\ a;b
c`', v_where, ' ORDER BY ', v_sort, ' ', v_dir, ' LIMIT ? OFFSET ?');
  PREPARE stmt FROM @sql;
  EXECUTE stmt USING @drv_search, @drv_search, @drv_search, @drv_filter_0, @drv_filter_0, @drv_filter_1, @drv_filter_1, @drv_limit, @drv_offset;
  DEALLOCATE PREPARE stmt;
END;

-- dravolin:kind=crud_procedure;version=1;table=it's\ a%3Bb%0Ac;schema=6562db28cc262e42;procedure=sp_it's\ a%3Bb%0Ac_purge_batch;hash=bb2001a95c73395c
CREATE PROCEDURE `shop`.`sp_it's\ a;b
c_purge_batch`(IN `p_limit` INT)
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
    INSERT INTO `shop`.`log'\` (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)
    VALUES ('sp_it''s\\ a;b
c_purge_batch', v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());
    ROLLBACK;
    RESIGNAL;
  END;
  SET v_chunk = LEAST(GREATEST(COALESCE(p_limit, 1000), 1), 10000);
  REPEAT
    START TRANSACTION;
    DELETE FROM `shop`.`it's\ a;b
c` ORDER BY `id` LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  UNTIL v_affected = 0 END REPEAT;
END;

-- rollback
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_insert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_insert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_upsert`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_upsert_full`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_update`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_patch`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_get`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_delete`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_list`;
DROP PROCEDURE IF EXISTS `shop`.`sp_it's\ a;b
c_purge_batch`;

-- grants
(none)

-- warnings
Temizleme procedure'ü 1000 satırlık parçalarla çalışır; soft delete sütunu yok; tüm satırları kalıcı olarak siler.
update procedure'ü iyimser eşzamanlılık denetimi yapar; çakışmada SQLSTATE 45000 döner.
Hata günlüğü tablosu kişisel veri içerebilir; KVKK saklama politikası uygulayın.

-- metadata
{"kind":"crud_procedures","version":1,"table":"it's\\ a;b\nc","schemaHash":"6562db28cc262e42","hash":"402a27475b0ebb49","procedures":["sp_it's\\ a;b\nc_insert","sp_it's\\ a;b\nc_insert_full","sp_it's\\ a;b\nc_upsert","sp_it's\\ a;b\nc_upsert_full","sp_it's\\ a;b\nc_update","sp_it's\\ a;b\nc_patch","sp_it's\\ a;b\nc_get","sp_it's\\ a;b\nc_delete","sp_it's\\ a;b\nc_list","sp_it's\\ a;b\nc_purge_batch"]}

-- effective
{"softDeleteColumn":null,"rowVersionColumn":"row_version","errorLogTable":"log'\\","filterColumns":["na\\me'","row_version"],"sortColumns":["na\\me'"],"archiveTable":null,"chunkSize":1000,"sqlSecurity":"INVOKER"}
