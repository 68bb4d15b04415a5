CREATE PROCEDURE `sp_cursor_purge_logs`()
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_cursor_open BOOLEAN DEFAULT FALSE;
  DECLARE v_fetch_done BOOLEAN DEFAULT FALSE;
  DECLARE `v_id` INT;
  DECLARE `v_seen` TINYINT;
  DECLARE cursor_rows CURSOR FOR
    SELECT id, seen FROM logs;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    IF v_cursor_open THEN
      CLOSE cursor_rows;
    END IF;
    ROLLBACK;
    RESIGNAL;
  END;

  OPEN cursor_rows;
  SET v_cursor_open = TRUE;
  read_loop: LOOP
    BEGIN
      DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_fetch_done = TRUE;
      FETCH cursor_rows INTO `v_id`, `v_seen`;
    END;
    IF v_fetch_done THEN
      LEAVE read_loop;
    END IF;

    DELETE FROM logs WHERE created < NOW() - INTERVAL 30 DAY;
    -- Otomatik PK güncellemesi
    UPDATE `logs` AS `t` SET `t`.`seen` = `v_seen` WHERE `t`.`id` = `v_id`;
  END LOOP;
  CLOSE cursor_rows;
  SET v_cursor_open = FALSE;
END

-- warnings
SELECT sonuç sütunlarının sayısı ve sırası FETCH değişkenleriyle eşleşmelidir.
Set tabanlı UPDATE/INSERT...SELECT alternatifini değerlendirin; cursor büyük veri kümelerinde yavaş ve kilit tutma süresini uzatabilir.
Cursor ASENSITIVE'dir; cursor açıkken kaynak tablo değiştirilirse geçici tabloya kopyalama değerlendirin.
Otomatik UPDATE, PK dışındaki tüm FETCH değişkenlerini hedef tabloya yazar; yalnızca gereken sütunları gövdede kullanın.
Set tabanlı alternatif, SELECT sütun adlarının FETCH değişken adlarıyla eşleştiğini varsayar; kopya şemada doğrulayın.
Chunk'lı alternatif yalnızca tek UPDATE/DELETE/INSERT...SELECT gövdesi için üretilir; PK sırası ve FK etkilerini doğrulayın.

-- set-based
-- Set tabanlı eşdeğer: tüm satırlar tek UPDATE ... JOIN ile güncellenir
UPDATE `logs` AS `t`
JOIN (
  SELECT id, seen FROM logs
) AS `src` ON `t`.`id` = `src`.`id`
SET `t`.`seen` = `src`.`seen`;

-- chunked
CREATE PROCEDURE `sp_cursor_purge_logs_chunk`()
SQL SECURITY INVOKER
BEGIN
  DECLARE v_chunk INT DEFAULT 100000;
  DECLARE v_affected INT DEFAULT 1;
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;
  WHILE v_affected > 0 DO
    START TRANSACTION;
    DELETE FROM logs WHERE created < NOW() - INTERVAL 30 DAY LIMIT v_chunk;
    SET v_affected = ROW_COUNT();
    COMMIT;
  END WHILE;
END
