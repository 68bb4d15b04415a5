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
for (const [sql, error, kept] of errors) {
  assert.equal(maskError(error, sql), kept, sql);
}
