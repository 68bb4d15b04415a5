// What of a statement may be a secret, found by reading it as the servers
// would (quotes, comments, dollar quotes), not by pattern: once a word that
// introduces a password appears, every literal after it is a secret, and so
// is a bare word standing where the password goes. The error text a server
// gives back may echo those parts, so it is masked from the same reading.

const MASK = "***";

// Words after which a statement may carry a secret.
const SECRET_WORD = /^(?:identified|\w*passw(?:or)?d\w*)$/i;
// Words that stand after BY, = or ( in those statements, or after a column
// named for passwords, and are not the secret.
const GRAMMAR = new Set([
  "and", "as", "by", "case", "default", "delete", "else", "encrypted", "end", "expire", "for", "from",
  "group", "having", "history", "in", "insert", "interval", "into", "is", "join", "like", "limit", "lock",
  "not", "null", "on", "or", "order", "require", "returning", "reuse", "select", "set", "then",
  "unencrypted", "union", "unlock", "update", "using", "valid", "values", "via", "when", "where", "with",
]);
// The places right after which a bare word is the secret itself.
const VALUE_BEFORE = new Set(["by", "as", "using", "=", "("]);
// A variable or named parameter named for a secret (@pw, @db_pass,
// @rmtpassword, @api_key): what is given to it is the secret.
const SECRET_VARIABLE =
  /^@(?:\w*_)?(?:pw|pwd|pass|passwd|passphrase|secret|token|key|apikey|credentials?)(?:_\w*)?$|^@\w*(?:passw|secret|token)\w*$/i;
// Functions whose arguments are a key, a password or what is hashed to
// keep one.
const SECRET_FUNCTION = new Set([
  "aes_encrypt", "aes_decrypt", "des_encrypt", "des_decrypt", "encrypt", "decrypt", "encode", "decode", "sha",
  "sha1", "sha2", "md5", "crypt", "hmac", "digest", "pgp_sym_encrypt", "pgp_sym_decrypt", "pgp_sym_encrypt_bytea",
  "pgp_sym_decrypt_bytea", "encryptbypassphrase", "decryptbypassphrase", "hashbytes", "pwdencrypt", "pwdcompare",
]);
// Inside any literal, a connection string's or a command's password: the
// value after a password key (libpq's "password=…", ODBC's "Pwd=…",
// PGPASSWORD=… before a program) and a URL's password
// (scheme://user:password@host).
const SECRET_KEY = /(?<![\p{L}\p{N}_])(?:\w*passw(?:or)?d\w*|\w*pwd|pass|secret|\w*token|api_?key)[ \t]*=[ \t]*/giu;
const URL_PASSWORD = /[a-z][a-z0-9+.-]*:\/\/[^\s:@/'"]*:([^\s@/'"]+)@/giu;

type Kind = "word" | "literal" | "number" | "punct" | "comment";
interface Token {
  kind: Kind;
  start: number;
  end: number; // for a comment, the end of its text inside the marks
}

function isWordChar(c: string): boolean {
  return /[\p{L}\p{N}_$@]/u.test(c);
}

// The end of a quoted run from START (at its opening quote): doubled quotes
// and backslashes escape; an unterminated one runs to the end of the text.
function quotedEnd(sql: string, start: number): number {
  const q = sql[start];
  let i = start + 1;
  while (i < sql.length) {
    const c = sql[i];
    if (c === "\\" && q !== "`") {
      i += 2;
      continue;
    }
    if (c === q) {
      if (sql[i + 1] === q) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    i += 1;
  }
  return sql.length;
}

// "$tag$" at I, or nothing: "$1" is a parameter, not a quote.
function dollarTag(sql: string, i: number): string | null {
  const m = /^\$(?:[\p{L}_][\p{L}\p{N}_]*)?\$/u.exec(sql.slice(i, i + 64));
  return m ? m[0] : null;
}

function tokens(sql: string): Token[] {
  const out: Token[] = [];
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    const start = i;
    if (/\s/.test(c)) {
      i += 1;
      continue;
    }
    if ((c === "-" && sql[i + 1] === "-") || c === "#") {
      const nl = sql.indexOf("\n", i);
      i = nl < 0 ? sql.length : nl + 1;
      out.push({ kind: "comment", start: start + (c === "#" ? 1 : 2), end: nl < 0 ? sql.length : nl });
      continue;
    }
    if (c === "/" && sql[i + 1] === "*") {
      const close = sql.indexOf("*/", i + 2);
      i = close < 0 ? sql.length : close + 2;
      out.push({ kind: "comment", start: start + 2, end: close < 0 ? sql.length : close });
      continue;
    }
    if (c === "'" || c === '"') {
      i = quotedEnd(sql, i);
      out.push({ kind: "literal", start, end: i });
      continue;
    }
    if (c === "`") {
      i = quotedEnd(sql, i);
      out.push({ kind: "word", start, end: i });
      continue;
    }
    if (c === "$") {
      const tag = dollarTag(sql, i);
      if (tag) {
        const close = sql.indexOf(tag, i + tag.length);
        i = close < 0 ? sql.length : close + tag.length;
        out.push({ kind: "literal", start, end: i });
        continue;
      }
    }
    if (/[0-9]/.test(c) || (c === "." && /[0-9]/.test(sql[i + 1] ?? ""))) {
      while (i < sql.length && /[0-9a-zA-Z_.]/.test(sql[i])) i += 1;
      out.push({ kind: "number", start, end: i });
      continue;
    }
    if (isWordChar(c)) {
      while (i < sql.length && isWordChar(sql[i])) i += 1;
      // A prefixed string: E'…', N'…', X'…', B'…', U&'…', _utf8mb4'…'.
      if (sql[i] === "'" || (sql[i] === "&" && sql[i + 1] === "'")) {
        const word = sql.slice(start, i);
        if (/^(?:[enxbu]|_\w+)$/i.test(word)) {
          i = quotedEnd(sql, sql[i] === "&" ? i + 1 : i);
          out.push({ kind: "literal", start, end: i });
          continue;
        }
      }
      out.push({ kind: "word", start, end: i });
      continue;
    }
    i += 1;
    out.push({ kind: "punct", start, end: i });
  }
  return out;
}

// A span of SQL that may be a secret; a plain one lies inside a literal and
// is masked without quotes of its own.
type Span = [number, number, boolean?];

// Where the text of the literal token [START, END) ends, before its closing
// quote or tag.
function literalBodyEnd(sql: string, start: number, end: number): number {
  const text = sql.slice(start, end);
  const open = text.search(/['"$]/);
  if (open < 0) return end;
  if (text[open] === "$") {
    const tag = dollarTag(text, open) ?? "$";
    return text.length >= open + 2 * tag.length && text.endsWith(tag) ? end - tag.length : end;
  }
  return text.length >= open + 2 && text.endsWith(text[open]) ? end - 1 : end;
}

// The passwords a literal carries as a connection string or a command does.
function literalSecrets(sql: string, start: number, end: number): Span[] {
  const bodyEnd = literalBodyEnd(sql, start, end);
  const body = sql.slice(start, bodyEnd);
  const spans: Span[] = [];
  for (const m of body.matchAll(SECRET_KEY)) {
    const from = (m.index ?? 0) + m[0].length;
    let to = from;
    const quote = ["''", "\\'", '"', "'"].find((q) => body.startsWith(q, from));
    if (quote) {
      const close = body.indexOf(quote, from + quote.length);
      to = close < 0 ? body.length : close + quote.length;
    } else {
      // In a list of settings cut by semicolons ("Server=h;Pwd=a b;") the
      // value runs to the semicolon; "password=a host=h" and
      // "PGPASSWORD=a psql …" end at the space.
      const semicolon = body.indexOf(";", from);
      const upTo = semicolon < 0 ? body.length : semicolon;
      const listed = semicolon >= 0 && /[;'"$]\s*$/.test(body.slice(0, m.index)) && !body.slice(from, upTo).includes("=");
      const spaced = /\s/.exec(body.slice(from, upTo));
      to = listed || !spaced ? upTo : from + spaced.index;
    }
    if (to > from) spans.push([start + from, start + to, true]);
  }
  for (const m of body.matchAll(URL_PASSWORD)) {
    const from = (m.index ?? 0) + m[0].length - 1 - m[1].length;
    if (!spans.some(([s, e]) => start + from < e && start + from + m[1].length > s))
      spans.push([start + from, start + from + m[1].length, true]);
  }
  return spans.sort((a, b) => a[0] - b[0]);
}

// Whether the first token from FROM on that is not a comment opens a call.
function calledAt(sql: string, all: Token[], from: number): boolean {
  for (let i = from; i < all.length; i += 1) if (all[i].kind !== "comment") return sql[all[i].start] === "(";
  return false;
}

// The spans of SQL that may be secrets, in order.
export function secretSpans(sql: string): Span[] {
  const all = tokens(sql);
  const spans: Span[] = [];
  let seen = false;
  let prev = "";
  for (let i = 0; i < all.length; i += 1) {
    const t = all[i];
    if (t.kind === "comment") {
      // A statement written into a comment is read on its own.
      const body = sql.slice(t.start, t.end);
      for (const [s, e, plain] of secretSpans(body)) spans.push([t.start + s, t.start + e, plain]);
      continue;
    }
    const text = sql.slice(t.start, t.end);
    // A quoted name ("password", `password`) names the same column.
    const name = /^["`]/.test(text) ? text.slice(1, -1) : text;
    const lower = name.toLowerCase();
    const secretFunction = t.kind === "word" && SECRET_FUNCTION.has(lower) && calledAt(sql, all, i + 1);
    const secretWord =
      ((t.kind === "word" || text.startsWith('"')) && (SECRET_WORD.test(name) || SECRET_VARIABLE.test(name))) ||
      secretFunction;
    let masked = false;
    if (seen && !secretWord) {
      const bareValue = t.kind === "word" && !GRAMMAR.has(lower) && (VALUE_BEFORE.has(prev) || SECRET_WORD.test(prev));
      masked = t.kind === "literal" || t.kind === "number" || bareValue;
      if (masked) spans.push([t.start, t.end]);
    }
    if (t.kind === "literal" && !masked) spans.push(...literalSecrets(sql, t.start, t.end));
    if (secretWord) seen = true;
    prev = lower;
  }
  return spans;
}

function maskKind(text: string): string {
  return /^[\p{L}\p{N}_@]/u.test(text) && !/['$]/.test(text) ? MASK : `'${MASK}'`;
}

// SQL with each secret span replaced.
function applySpans(sql: string, spans: Span[]): string {
  let out = "";
  let at = 0;
  for (const [s, e, plain] of spans) {
    out += sql.slice(at, s) + (plain ? MASK : maskKind(sql.slice(s, e)));
    at = e;
  }
  return out + sql.slice(at);
}

// The inside of a literal, or the word itself.
function inner(text: string): string {
  const m = /^(?:[\p{L}_]\w*|U&)?(['"])([\s\S]*?)\1?$/u.exec(text);
  if (m) return m[2];
  const d = /^(\$[^$]*\$)([\s\S]*?)(?:\1)?$/.exec(text);
  return d ? d[2] : text;
}

export function maskSql(sql: string): string {
  return applySpans(sql, secretSpans(sql));
}

// ERROR as said about SQL, every part of it that echoes a secret of SQL
// masked: the secret's text wherever it stands alone, and any piece of the
// statement the server quotes back (cut short or not) masked as the
// statement is.
export function maskError(error: string, sql: string): string {
  const spans = secretSpans(sql);
  if (spans.length === 0 || error === "") return error;
  let out = error;
  // A quoted piece of the statement ("near '…'"), found where it came from.
  for (let from = 0; from < out.length; ) {
    const open = out.indexOf("'", from);
    if (open < 0) break;
    let best = -1;
    let bestAt = -1;
    for (let close = out.lastIndexOf("'"); close > open; close = out.lastIndexOf("'", close - 1)) {
      const quoted = out.slice(open + 1, close);
      const at = quoted.length >= 4 ? sql.indexOf(quoted) : -1;
      if (at >= 0) {
        best = close;
        bestAt = at;
        break;
      }
    }
    if (best < 0) {
      from = open + 1;
      continue;
    }
    const piece = out.slice(open + 1, best);
    const inPiece = spans
      .filter(([s, e]) => e > bestAt && s < bestAt + piece.length)
      .map(([s, e, plain]): Span => [
        Math.max(s, bestAt) - bestAt,
        Math.min(e, bestAt + piece.length) - bestAt,
        plain,
      ]);
    const masked = applySpans(piece, inPiece);
    out = out.slice(0, open + 1) + masked + out.slice(best);
    from = open + 1 + masked.length + 1;
  }
  // The secret's own text wherever it stands on its own; a connection
  // string's also as the server reads it, without its quotes.
  const said = spans.flatMap(([s, e, plain]) => {
    const v = inner(sql.slice(s, e));
    return plain ? [v, v.replace(/^(?:\\?['"])+|(?:\\?['"])+$/g, "").replace(/''/g, "'")] : [v];
  });
  const secrets = [...new Set(said.filter((v) => v !== "" && v !== MASK))];
  secrets.sort((a, b) => b.length - a.length);
  for (const v of secrets) {
    const escaped = v.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    out = out.replace(new RegExp(`(?<![\\p{L}\\p{N}_])${escaped}(?![\\p{L}\\p{N}_])`, "gu"), MASK);
  }
  return out;
}
