CREATE PROCEDURE `sp_cursor_touch_orders`()
SQL SECURITY INVOKER
BEGIN
  DECLARE v_sqlstate CHAR(5);
  DECLARE v_errno INT;
  DECLARE v_message TEXT;
  DECLARE v_cursor_open BOOLEAN DEFAULT FALSE;
  DECLARE v_fetch_done BOOLEAN DEFAULT FALSE;
  DECLARE v_row_count BIGINT DEFAULT 0;
  DECLARE v_progress BIGINT DEFAULT 0;
  DECLARE `v_id` BIGINT /* inferred */ /* TYPE OF orders.status */;
  DECLARE `v_status` ENUM('new','done') /* inferred */ /* TYPE OF orders.status */;
  DECLARE cursor_rows CURSOR FOR
    WITH o AS (SELECT id, status FROM orders)
    SELECT id, status FROM o;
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
      FETCH cursor_rows INTO `v_id`, `v_status`;
    END;
    IF v_fetch_done THEN
      LEAVE read_loop;
    END IF;

    BEGIN
      DECLARE CONTINUE HANDLER FOR SQLEXCEPTION
      BEGIN
        -- satır hatası loglanır, sonraki satıra geçilir
      END;
      SET @seen = @seen + 1;
      
        CALL log_row(v_id);
      -- Otomatik PK güncellemesi
      UPDATE `shop`.`orders` AS `t` SET `t`.`status` = `v_status` WHERE `t`.`ID` = `v_id`;
    END;
    SET v_row_count = v_row_count + 1;
    IF MOD(v_row_count, 500) = 0 THEN
      COMMIT;
    END IF;
    SET v_progress = v_progress + 1;
  END LOOP;
  CLOSE cursor_rows;
  SET v_cursor_open = FALSE;
END

-- warnings
SELECT sonuç sütunlarının sayısı ve sırası FETCH değişkenleriyle eşleşmelidir.
Set tabanlı UPDATE/INSERT...SELECT alternatifini değerlendirin; cursor büyük veri kümelerinde yavaş ve kilit tutma süresini uzatabilir.
Değişken tipleri şemadan otomatik çıkarımı bu sürümde sınırlıdır; TYPE OF / ROW TYPE OF bağlama yorum olarak eklendi.
Döngü içindeki SELECT ... INTO ifadeleri kendi BEGIN...END bloğu ve handler'ı içine alınmalıdır.
Üretilen iskelet her zaman LEAVE ve CLOSE içerir.
Uzun cursor = uzun kilit süresi uyarısı: büyük kümelerde chunk'lı işlemi tercih edin.
Otomatik UPDATE, PK dışındaki tüm FETCH değişkenlerini hedef tabloya yazar; yalnızca gereken sütunları gövdede kullanın.
Set tabanlı alternatif, SELECT sütun adlarının FETCH değişken adlarıyla eşleştiğini varsayar; kopya şemada doğrulayın.
Chunk'lı alternatif üretilmedi; gövde tek set tabanlı UPDATE/DELETE/INSERT...SELECT olmalı ve cursor değişkeni içermemelidir.

-- set-based
-- Set tabanlı eşdeğer: tüm satırlar tek UPDATE ... JOIN ile güncellenir
UPDATE `shop`.`orders` AS `t`
JOIN (
  WITH o AS (SELECT id, status FROM orders)
  SELECT id, status FROM o
) AS `src` ON `t`.`ID` = `src`.`ID`
SET `t`.`status` = `src`.`status`;

-- chunked
(none)
