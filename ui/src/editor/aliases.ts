// The table an alias stands for in the text around the cursor: "t" in
// "FROM Track t", "JOIN Track AS t", "FROM main.Track t". Only names of the
// catalogue count, so a keyword or a column is never taken for a table.
const NAME = String.raw`(?:[\w$]+|"[^"]+"|\x60[^\x60]+\x60|\[[^\]]+\])`;
const TOKEN = new RegExp(String.raw`${NAME}(?:\.${NAME})*|[^\s\w$"\x60[]`, "g");

const unquote = (n: string) => n.replace(/^["`[]|["`\]]$/g, "");

export function aliasedTable(text: string, alias: string, tables: string[]): string | null {
  const byName = new Map(tables.map((t) => [t.toLowerCase(), t]));
  const want = alias.toLowerCase();
  if (byName.has(want)) return null;
  const tokens = [...text.matchAll(TOKEN)].map((m) => m[0]);
  for (let i = 1; i < tokens.length; i++) {
    if (unquote(tokens[i]).toLowerCase() !== want) continue;
    const before = tokens[i - 1].toLowerCase() === "as" ? tokens[i - 2] : tokens[i - 1];
    const last = before?.match(new RegExp(`${NAME}$`))?.[0];
    const real = last ? byName.get(unquote(last).toLowerCase()) : undefined;
    if (real) return real;
  }
  return null;
}
