-- 200,000 rows of 10 columns of every storage class, and a table for edits.
CREATE TABLE wide (
  id INTEGER PRIMARY KEY, qty INTEGER, price REAL, ratio DOUBLE, name TEXT, code VARCHAR(16),
  note TEXT, made DATETIME, flag BOOLEAN, payload BLOB
);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 200000)
INSERT INTO wide
SELECT i, i * 7 % 1000, i * 0.25, i / 3.0, 'name ' || i, printf('C%08d', i),
       'a longer note for row ' || i || ' with some text', datetime(1700000000 + i, 'unixepoch'),
       i % 2, randomblob(8)
FROM s;
CREATE TABLE edits (id INTEGER PRIMARY KEY, qty INTEGER, name TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10000)
INSERT INTO edits SELECT i, 0, 'e' || i FROM s;
