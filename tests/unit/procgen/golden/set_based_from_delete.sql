CREATE PROCEDURE `sp_cursor_drop_staged`()
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_cursor_open BOOLEAN DEFAULT FALSE;
  DECLARE v_fetch_done BOOLEAN DEFAULT FALSE;
  DECLARE `v_id` INT;
  DECLARE cursor_rows CURSOR FOR
    SELECT id FROM staging;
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
      FETCH cursor_rows INTO `v_id`;
    END;
    IF v_fetch_done THEN
      LEAVE read_loop;
    END IF;

    DELETE FROM `shop`.`orders` WHERE id = v_id;
  END LOOP;
  CLOSE cursor_rows;
  SET v_cursor_open = FALSE;
END

-- warnings
SELECT sonuç sütunlarının sayısı ve sırası FETCH değişkenleriyle eşleşmelidir.
Set tabanlı UPDATE/INSERT...SELECT alternatifini değerlendirin; cursor büyük veri kümelerinde yavaş ve kilit tutma süresini uzatabilir.
Döngü içindeki SELECT ... INTO ifadeleri kendi BEGIN...END bloğu ve handler'ı içine alınmalıdır.
Üretilen iskelet her zaman LEAVE ve CLOSE içerir.
Cursor ASENSITIVE'dir; cursor açıkken kaynak tablo değiştirilirse geçici tabloya kopyalama değerlendirin.
Set tabanlı alternatif, SELECT sütun adlarının FETCH değişken adlarıyla eşleştiğini varsayar; kopya şemada doğrulayın.

-- set-based
-- Set tabanlı eşdeğer: satır satır DELETE yerine tek JOIN
DELETE `t` FROM `shop`.`orders` AS `t`
JOIN (
  SELECT id FROM staging
) AS `src` ON `t`.`id` = `src`.`id`;

-- chunked
(none)
