// Statements made by a tool, as one script for a query tab. The tab splits a
// script as the server's own client does: on MySQL/MariaDB at every ";"
// unless a DELIMITER line says otherwise, on Firebird unless SET TERM does.
// A routine whose body holds ";" therefore goes between those lines, as the
// studio's dump writes it; other statements, and the other engines' texts
// (dollar-quoted bodies, SQLite trigger bodies), are read whole as they are.
import type { Engine } from "../records";

// Leading blank space and comments: a tool's text may start with a header.
const LEAD = /^(?:\s+|--[^\n]*(?:\n|$)|#[^\n]*(?:\n|$)|\/\*[\s\S]*?\*\/)*/;

// A name in a MySQL DEFINER clause: quoted or bare, with its host.
const ACCOUNT_PART = "(?:`[^`]*`|'[^']*'|\"[^\"]*\"|[\\w.%$-]+)";
const MYSQL_ROUTINE = new RegExp(
  "^CREATE\\s+(?:OR\\s+REPLACE\\s+)?" +
    `(?:DEFINER\\s*=\\s*(?:CURRENT_USER(?:\\s*\\(\\s*\\))?|${ACCOUNT_PART}(?:\\s*@\\s*${ACCOUNT_PART})?)\\s+)?` +
    "(?:SQL\\s+SECURITY\\s+\\w+\\s+)?(?:AGGREGATE\\s+)?(?:PROCEDURE|FUNCTION|TRIGGER|EVENT)\\b",
  "i",
);
const FIREBIRD_ROUTINE = /^(?:(?:CREATE(?:\s+OR\s+ALTER)?|RECREATE|ALTER)\s+(?:PROCEDURE|FUNCTION|TRIGGER|PACKAGE)\b|EXECUTE\s+BLOCK\b)/i;

interface Fence {
  routine: RegExp;
  // a line that already sets the terminator: the text is left as written
  set: RegExp;
  open: string;
  end: string;
  close: string;
}

const FENCES: Partial<Record<Engine, Fence>> = {
  mysql: { routine: MYSQL_ROUTINE, set: /^[ \t]*DELIMITER\s/im, open: "DELIMITER //", end: " //", close: "DELIMITER ;" },
  interbase: { routine: FIREBIRD_ROUTINE, set: /^[ \t]*SET\s+TERM\s/im, open: "SET TERM ^ ;", end: "^", close: "SET TERM ; ^" },
};

function withoutEndingSemicolons(s: string): string {
  return s.replace(/(?:\s*;)+\s*$/, "").trimEnd();
}

// One statement as the script holds it.
function piece(fence: Fence | undefined, statement: string): string {
  const s = statement.trim();
  const bare = withoutEndingSemicolons(s);
  if (!fence || fence.set.test(s) || !bare.includes(";") || !fence.routine.test(bare.replace(LEAD, ""))) return s.endsWith(";") ? s : `${s};`;
  // a line comment at the end would swallow the terminator
  const lastLine = bare.slice(bare.lastIndexOf("\n") + 1);
  const end = /--|#/.test(lastLine) ? `\n${fence.end.trim()}` : fence.end;
  return `${fence.open}\n${bare}${end}\n${fence.close}`;
}

// The statements (each with or without its ";") as a script for a query tab
// on ENGINE, one empty line between them.
export function clientScript(engine: Engine | null, statements: readonly string[]): string {
  const fence = engine ? FENCES[engine] : undefined;
  return statements.map((s) => piece(fence, s)).join("\n\n");
}
