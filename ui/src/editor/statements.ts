import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";

// A statement of the text: where it lies and what goes to the server.
export interface Statement {
  from: number;
  to: number;
  sql: string;
}

// The statements of [from, to) by the SQL parser's own tree (strings,
// quoted names, comments and dollar-quoted bodies keep their semicolons);
// empty ones are left out, and the closing semicolon is not sent.
export function statementsIn(state: EditorState, from: number, to: number): Statement[] {
  const tree = ensureSyntaxTree(state, to, 5000);
  if (!tree) return [];
  const out: Statement[] = [];
  const cursor = tree.topNode.cursor();
  if (!cursor.firstChild()) return out;
  do {
    if (cursor.name !== "Statement" || cursor.to <= from || cursor.from >= to) continue;
    const a = Math.max(from, cursor.from);
    const raw = state.sliceDoc(a, Math.min(to, cursor.to));
    const start = a + (raw.length - raw.trimStart().length);
    let sql = raw.trim();
    if (sql.endsWith(";")) sql = sql.slice(0, -1).trimEnd();
    if (sql !== "") out.push({ from: start, to: start + sql.length, sql });
  } while (cursor.nextSibling());
  return out;
}
