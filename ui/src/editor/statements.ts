import { ensureSyntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { Engine } from "../records";

// A statement of the text: where it lies and what goes to the server.
export interface Statement {
  from: number;
  to: number;
  sql: string;
}

// Word tokens of the tree (keywords and plain names, lower case): strings,
// quoted names and comments are other nodes, so their words never count.
const WORD_NODES = new Set(["Keyword", "Identifier", "Type", "Builtin"]);

function wordsOf(state: EditorState, tree: Tree, node: SyntaxNode): string[] {
  const out: string[] = [];
  tree.iterate({
    from: node.from,
    to: node.to,
    enter(n) {
      if (n.from >= node.from && n.to <= node.to && WORD_NODES.has(n.name)) out.push(state.sliceDoc(n.from, n.to).toLowerCase());
    },
  });
  return out;
}

// The object kind a CREATE or ALTER names first decides whether its body
// may hold statements of its own (BEGIN … END).
const ROUTINE_KINDS = new Set(["procedure", "function", "trigger", "event", "package"]);
const OTHER_KINDS = new Set([
  "table", "view", "index", "database", "schema", "sequence", "type", "user", "role", "domain", "temporary",
  "unique", "materialized", "server", "tablespace", "extension", "rule", "policy", "publication", "subscription",
]);
// BEGIN that starts a transaction, not a block.
const TRANSACTION_WORDS = new Set(["tran", "transaction", "work", "distributed", "isolation", "deferred", "immediate", "exclusive"]);

function opensCompound(words: string[], engine: Engine | ""): boolean {
  const [first, second] = words;
  if (first === "create" || first === "alter") {
    for (const w of words.slice(1, 16)) {
      if (ROUTINE_KINDS.has(w)) return true;
      if (OTHER_KINDS.has(w)) return false;
    }
    return false;
  }
  if (first === "execute" && second === "block") return true;
  if (first === "begin" && second !== undefined && !TRANSACTION_WORDS.has(second)) return second === "not" || engine === "mssql";
  return false;
}

// How a statement changes the block depth: BEGIN and CASE open, END closes
// (END IF, END LOOP, END WHILE, END REPEAT, END FOR close what never counted).
const UNCOUNTED_ENDS = new Set(["if", "loop", "while", "repeat", "for"]);

function depthChange(words: string[]): number {
  let d = 0;
  words.forEach((w, i) => {
    const next = words[i + 1];
    if (w === "begin" && !(next !== undefined && TRANSACTION_WORDS.has(next))) d++;
    else if (w === "case" && words[i - 1] !== "end") d++;
    else if (w === "end" && !(next !== undefined && UNCOUNTED_ENDS.has(next))) d--;
  });
  return d;
}

// The statements of [from, to) by the SQL parser's own tree (strings,
// quoted names, comments and dollar-quoted bodies keep their semicolons);
// a routine, trigger or block whose BEGIN … END body holds semicolons stays
// one statement; empty ones are left out, and the closing semicolon is not
// sent.
export function statementsIn(state: EditorState, from: number, to: number, engine: Engine | "" = ""): Statement[] {
  const tree = ensureSyntaxTree(state, to, 5000);
  if (!tree) return [];
  const nodes: SyntaxNode[] = [];
  const cursor = tree.topNode.cursor();
  if (!cursor.firstChild()) return [];
  do {
    if (cursor.name === "Statement" && cursor.to > from && cursor.from < to) nodes.push(cursor.node);
  } while (cursor.nextSibling());

  const out: Statement[] = [];
  for (let i = 0; i < nodes.length; i++) {
    let last = i;
    const words = wordsOf(state, tree, nodes[i]);
    if (opensCompound(words, engine)) {
      let depth = depthChange(words);
      while (depth > 0 && last + 1 < nodes.length) {
        last++;
        depth += depthChange(wordsOf(state, tree, nodes[last]));
      }
    }
    const a = Math.max(from, nodes[i].from);
    const raw = state.sliceDoc(a, Math.min(to, nodes[last].to));
    const start = a + (raw.length - raw.trimStart().length);
    let sql = raw.trim();
    if (sql.endsWith(";")) sql = sql.slice(0, -1).trimEnd();
    if (sql !== "") out.push({ from: start, to: start + sql.length, sql });
    i = last;
  }
  return out;
}
