// The query history's masking, run on the page's own module: every way a
// statement may carry a password keeps none of it, neither in the kept
// statement nor in the error text the server sent back about it, while a
// statement without one is kept as written.
//   node history_masking.mjs
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "ui");
const ts = createRequire(join(ui, "package.json"))("typescript");
const source = readFileSync(join(ui, "src", "tabs", "secretMask.ts"), "utf8");
const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const dir = mkdtempSync(join(tmpdir(), "dv-mask-"));
writeFileSync(join(dir, "secretMask.mjs"), js.outputText);
const { maskSql, maskError } = await import(pathToFileURL(join(dir, "secretMask.mjs")).href);
rmSync(dir, { recursive: true });

// [statement, as kept]
const forms = [
  ["CREATE USER 'u'@'%' IDENTIFIED BY 'hunter2'", "CREATE USER 'u'@'%' IDENTIFIED BY '***'"],
  ["create user u identified by 'hunter2'", "create user u identified by '***'"],
  ["ALTER USER u IDENTIFIED WITH mysql_native_password BY 'hunter2'", "ALTER USER u IDENTIFIED WITH mysql_native_password BY '***'"],
  ["CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('hunter2')", "CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('***')"],
  ["GRANT ALL ON db.* TO u@localhost IDENTIFIED BY 'hunter2'", "GRANT ALL ON db.* TO u@localhost IDENTIFIED BY '***'"],
  ['ALTER USER u IDENTIFIED BY "hunter2"', "ALTER USER u IDENTIFIED BY '***'"],
  ["CREATE USER u IDENTIFIED BY _utf8mb4'hunter2'", "CREATE USER u IDENTIFIED BY '***'"],
  ["CREATE USER u IDENTIFIED /* eski */ BY 'hunter2'", "CREATE USER u IDENTIFIED /* eski */ BY '***'"],
  ["CREATE USER u IDENTIFIED -- eski\nBY 'hunter2'", "CREATE USER u IDENTIFIED -- eski\nBY '***'"],
  ["CREATE USER u IDENTIFIED BY hunter2", "CREATE USER u IDENTIFIED BY ***"],
  ["ALTER USER u IDENTIFIED BY 123456", "ALTER USER u IDENTIFIED BY ***"],
  ["CREATE USER u IDENTIFIED BY 'hunter2", "CREATE USER u IDENTIFIED BY '***'"],
  ["CREATE USER u IDENTIFIED BY 'hun\\'ter2'", "CREATE USER u IDENTIFIED BY '***'"],
  ["SET PASSWORD FOR u = PASSWORD('hunter2')", "SET PASSWORD FOR u = PASSWORD('***')"],
  ["SET PASSWORD FOR 'u'@'h' = 'hunter2'", "SET PASSWORD FOR '***'@'***' = '***'"],
  ["SET PASSWORD = hunter2", "SET PASSWORD = ***"],
  ["SELECT OLD_PASSWORD('hunter2')", "SELECT OLD_PASSWORD('***')"],
  ["CHANGE MASTER TO MASTER_HOST='h', MASTER_PASSWORD='hunter2', MASTER_PORT=3306",
   "CHANGE MASTER TO MASTER_HOST='h', MASTER_PASSWORD='***', MASTER_PORT=***"],
  ["ALTER ROLE r WITH LOGIN PASSWORD 'hunter2'", "ALTER ROLE r WITH LOGIN PASSWORD '***'"],
  ["ALTER ROLE r ENCRYPTED PASSWORD 'hunter2' VALID UNTIL 'infinity'", "ALTER ROLE r ENCRYPTED PASSWORD '***' VALID UNTIL '***'"],
  ["CREATE ROLE r PASSWORD E'hun\\'ter2'", "CREATE ROLE r PASSWORD '***'"],
  ["ALTER USER r PASSWORD 'hun''ter2'", "ALTER USER r PASSWORD '***'"],
  ["ALTER USER r PASSWORD $$hunter2$$", "ALTER USER r PASSWORD '***'"],
  ["ALTER USER r PASSWORD $pw$hun$$ter2$pw$", "ALTER USER r PASSWORD '***'"],
  ["ALTER USER r PASSWORD hunter2", "ALTER USER r PASSWORD ***"],
  ["ALTER USER r PASSWORD 'hunter2", "ALTER USER r PASSWORD '***'"],
  ["CREATE USER MAPPING FOR u SERVER s OPTIONS (user 'u', password 'hunter2')",
   "CREATE USER MAPPING FOR u SERVER s OPTIONS (user 'u', password '***')"],
  ["ALTER USER a IDENTIFIED BY 'x1'; ALTER USER b IDENTIFIED BY 'hunter2'", "ALTER USER a IDENTIFIED BY '***'; ALTER USER b IDENTIFIED BY '***'"],
  ["SELECT 1; -- ALTER USER u IDENTIFIED BY 'hunter2'", "SELECT 1; -- ALTER USER u IDENTIFIED BY '***'"],
  ["/*!80000 CREATE USER u IDENTIFIED BY 'hunter2' */", "/*!80000 CREATE USER u IDENTIFIED BY '***' */"],
  ["CREATE USER u IDENTIFIED BY 'hunter2' PASSWORD EXPIRE INTERVAL 90 DAY", "CREATE USER u IDENTIFIED BY '***' PASSWORD EXPIRE INTERVAL *** DAY"],
  ["UPDATE users SET password = 'hunter2' WHERE id = 7", "UPDATE users SET password = '***' WHERE id = ***"],
  ['SELECT * FROM "users" WHERE "password" = \'hunter2\'', 'SELECT * FROM "users" WHERE "password" = \'***\''],
];
for (const [sql, kept] of forms) {
  assert.equal(maskSql(sql), kept, sql);
  assert.equal(maskSql(kept), kept, `masked twice: ${sql}`);
}

// Passwords inside connection strings and commands in any literal, given to
// variables named for secrets, and the arguments of functions that take a
// key or hash a password: [statement, as kept].
const carried = [
  ["SELECT dblink_connect('host=127.0.0.1 dbname=d user=u password=hunter2')",
   "SELECT dblink_connect('host=127.0.0.1 dbname=d user=u password=***')"],
  ["SELECT dblink_connect('c1', 'password=hunter2 host=h')", "SELECT dblink_connect('c1', 'password=*** host=h')"],
  ["SELECT * FROM dblink('dbname=d password=''hun ter2''', 'SELECT 1') AS t(a int)",
   "SELECT * FROM dblink('dbname=d password=***', 'SELECT 1') AS t(a int)"],
  ["SELECT dblink_connect_u('hostaddr=127.0.0.1 password = hunter2')",
   "SELECT dblink_connect_u('hostaddr=127.0.0.1 password = ***')"],
  ["SELECT dblink_exec('dbname=d sslpassword=hunter2', 'select 1')", "SELECT dblink_exec('dbname=d sslpassword=***', 'select 1')"],
  ["CREATE SUBSCRIPTION s CONNECTION 'host=h port=5432 password=hunter2 dbname=d' PUBLICATION p",
   "CREATE SUBSCRIPTION s CONNECTION 'host=h port=5432 password=*** dbname=d' PUBLICATION p"],
  ["ALTER SUBSCRIPTION s CONNECTION 'host=h password=hunter2'", "ALTER SUBSCRIPTION s CONNECTION 'host=h password=***'"],
  ["CREATE SUBSCRIPTION s CONNECTION $$host=h password=hunter2$$ PUBLICATION p",
   "CREATE SUBSCRIPTION s CONNECTION $$host=h password=***$$ PUBLICATION p"],
  ["COPY t FROM PROGRAM 'PGPASSWORD=hunter2 psql -h h -c \"select 1\"'",
   "COPY t FROM PROGRAM 'PGPASSWORD=*** psql -h h -c \"select 1\"'"],
  ["COPY (SELECT 1) TO PROGRAM 'env PGPASSWORD=hunter2 pg_dump d; echo x=1'",
   "COPY (SELECT 1) TO PROGRAM 'env PGPASSWORD=*** pg_dump d; echo x=1'"],
  ["CREATE TABLE f (id INT) ENGINE=FEDERATED CONNECTION='mysql://u:hunter2@127.0.0.1:3306/d/t'",
   "CREATE TABLE f (id INT) ENGINE=FEDERATED CONNECTION='mysql://u:***@127.0.0.1:3306/d/t'"],
  ["CREATE SERVER s FOREIGN DATA WRAPPER w OPTIONS (host 'h', dbname 'postgresql://u:hunter2@h/d')",
   "CREATE SERVER s FOREIGN DATA WRAPPER w OPTIONS (host 'h', dbname 'postgresql://u:***@h/d')"],
  ["SELECT * FROM OPENROWSET('SQLNCLI', 'Server=h;Uid=u;Pwd=hun ter2;', 'SELECT 1')",
   "SELECT * FROM OPENROWSET('SQLNCLI', 'Server=h;Uid=u;Pwd=***;', 'SELECT 1')"],
  ["SELECT * FROM OPENDATASOURCE('SQLNCLI', 'Data Source=h;User ID=u;Password=hunter2').d.dbo.t",
   "SELECT * FROM OPENDATASOURCE('SQLNCLI', 'Data Source=h;User ID=u;Password=***').d.dbo.t"],
  ["SET @pw = 'hunter2'", "SET @pw = '***'"],
  ["SET @pwd := 'hunter2'", "SET @pwd := '***'"],
  ['SET @db_pass = "hunter2"', "SET @db_pass = '***'"],
  ["SELECT @secret := 'hunter2'", "SELECT @secret := '***'"],
  ["SET @api_token = 'hunter2'", "SET @api_token = '***'"],
  ["SET @key = 'hunter2'", "SET @key = '***'"],
  ["DECLARE @password NVARCHAR(50) = N'hunter2'", "DECLARE @password NVARCHAR(***) = '***'"],
  ["EXEC sp_addlinkedsrvlogin @rmtsrvname = 'L', @rmtuser = 'u', @rmtpassword = 'hunter2'",
   "EXEC sp_addlinkedsrvlogin @rmtsrvname = 'L', @rmtuser = 'u', @rmtpassword = '***'"],
  ["SELECT AES_ENCRYPT('data', 'hunter2')", "SELECT AES_ENCRYPT('***', '***')"],
  ["SELECT AES_DECRYPT(col, 'hunter2') FROM t", "SELECT AES_DECRYPT(***, '***') FROM t"],
  ["SELECT ENCRYPT('hunter2', 'ab')", "SELECT ENCRYPT('***', '***')"],
  ["SELECT DES_ENCRYPT('hunter2')", "SELECT DES_ENCRYPT('***')"],
  ["SELECT SHA2('hunter2', 256)", "SELECT SHA2('***', ***)"],
  ["SELECT PASSWORD('hunter2')", "SELECT PASSWORD('***')"],
  ["INSERT INTO users (name, hash) VALUES ('bob', SHA2('hunter2', 512))",
   "INSERT INTO users (name, hash) VALUES ('bob', SHA2('***', ***))"],
  ["SELECT md5 /* eski */ ('hunter2')", "SELECT md5 /* eski */ ('***')"],
  ["SELECT pgp_sym_encrypt('data', 'hunter2')", "SELECT pgp_sym_encrypt('***', '***')"],
  ["SELECT crypt('hunter2', gen_salt('bf'))", "SELECT crypt('***', gen_salt('***'))"],
];
assert.equal(carried.length, 32);
for (const [sql, kept] of carried) {
  assert.equal(maskSql(sql), kept, sql);
  assert.equal(maskSql(kept), kept, `masked twice: ${sql}`);
  assert.ok(!/hun ?ter2/.test(maskSql(sql)), sql);
}

// Kept as written: nothing introduces a password.
for (const sql of [
  "SELECT 'IDENTIFIED BY' AS x, 1 WHERE 'a' <> 'b'",
  'SELECT "name", `kind` FROM t',
  "SELECT $1, 'a' FROM t -- no secret here",
  "INSERT INTO t VALUES ('hunter2', 2)",
]) {
  assert.equal(maskSql(sql), sql, sql);
}

// [statement, error as the server said it, as kept]
const near = "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version for the right syntax to use near";
const long = "p".repeat(40) + "hunter2" + "q".repeat(60);
const errors = [
  ["CREATE USER u IDENTIFIED BY hunter2 x", `${near} 'hunter2 x' at line 1`, `${near} '*** x' at line 1`],
  ["SET PASSWORD = PASSWORD('hunter2", `${near} ''hunter2' at line 1`, `${near} ''***'' at line 1`],
  ["ALTER USER u IDENTIFIED BY 'hunter2' FOO", `${near} 'FOO' at line 1`, `${near} 'FOO' at line 1`],
  // the server cuts its quote short, inside the password
  [`SET PASSWORD = PASSWORD('${long}`, `${near} ''${long.slice(0, 79)}' at line 1`, `${near} ''***'' at line 1`],
  ["ALTER USER r PASSWORD hunter2", 'syntax error at or near "hunter2"', 'syntax error at or near "***"'],
  ["ALTER ROLE r PASSWORD 'x' VALID UNTIL 'hunter2'", 'invalid input syntax for type timestamp with time zone: "hunter2"',
   'invalid input syntax for type timestamp with time zone: "***"'],
  ["SELECT 1", "near 'hunter2'", "near 'hunter2'"],
];
// An error that quotes the connection string, as written or as the server
// read it.
errors.push(
  ["CREATE TABLE f (id INT) ENGINE=FEDERATED CONNECTION='mysql://u:hunter2@127.0.0.1:3306/d/t'",
   "Can't create federated table. The data source connection string 'mysql://u:hunter2@127.0.0.1:3306/d/t' is not in the correct format",
   "Can't create federated table. The data source connection string 'mysql://u:***@127.0.0.1:3306/d/t' is not in the correct format"],
  ["SELECT dblink_connect('host=h password=''hun ter2''')", "could not establish connection: host=h password='hun ter2'",
   "could not establish connection: host=h password='***'"],
  ["SELECT dblink_connect('host=h password=hunter2')", 'could not connect with "host=h password=hunter2"',
   'could not connect with "host=h password=***"'],
);
for (const [sql, error, kept] of errors) {
  assert.equal(maskError(error, sql), kept, sql);
}
