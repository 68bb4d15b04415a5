CREATE PROCEDURE `sp_cursor_touch_orders`()
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE `v_id` BIGINT /* ROW TYPE OF orders */;
  DECLARE `v_status` VARCHAR(20) /* ROW TYPE OF orders */;
  DECLARE v_row_count BIGINT DEFAULT 0;
  DECLARE v_progress BIGINT DEFAULT 0;
  DECLARE EXIT HANDLER FOR SQLEXCEPTION
  BEGIN
    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = MESSAGE_TEXT;
    ROLLBACK;
    RESIGNAL;
  END;

  FOR rec_row IN (
    SELECT id, status FROM orders
  ) DO
    SET `v_id` = rec_row.`id`;
    SET `v_status` = rec_row.`status`;
    BEGIN
      DECLARE CONTINUE HANDLER FOR SQLEXCEPTION
      BEGIN
        -- satır hatası loglanır, sonraki satıra geçilir
      END;
      CALL log_row(v_id);
      -- Otomatik PK güncellemesi
      UPDATE `orders` AS `t` SET `t`.`status` = `v_status` WHERE `t`.`id` = `v_id`;
    END;
    SET v_row_count = v_row_count + 1;
    IF MOD(v_row_count, 7) = 0 THEN
      COMMIT;
    END IF;
    SET v_progress = v_progress + 1;
  END FOR;
END

-- warnings
SELECT sonuç sütunlarının sayısı ve sırası FETCH değişkenleriyle eşleşmelidir.
Set tabanlı UPDATE/INSERT...SELECT alternatifini değerlendirin; cursor büyük veri kümelerinde yavaş ve kilit tutma süresini uzatabilir.
TYPE OF / ROW TYPE OF bağlaması yalnızca yorum olarak eklendi; hedef MariaDB sürümünde doğrulayın.
Oracle tarzı FOR rec IN (...) döngüsü MariaDB 10.3+ sözdizimidir; MySQL'de çalışmaz.
Cursor ASENSITIVE'dir; cursor açıkken kaynak tablo değiştirilirse geçici tabloya kopyalama değerlendirin.
Otomatik UPDATE, PK dışındaki tüm FETCH değişkenlerini hedef tabloya yazar; yalnızca gereken sütunları gövdede kullanın.
Set tabanlı alternatif, SELECT sütun adlarının FETCH değişken adlarıyla eşleştiğini varsayar; kopya şemada doğrulayın.

-- set-based
-- Set tabanlı eşdeğer: tüm satırlar tek UPDATE ... JOIN ile güncellenir
UPDATE `orders` AS `t`
JOIN (
  SELECT id, status FROM orders
) AS `src` ON `t`.`id` = `src`.`id`
SET `t`.`status` = `src`.`status`;

-- chunked
(none)
