// A routine's parameter list as the catalogue writes it ("IN a INT, OUT b
// VARCHAR(10)" or PostgreSQL's "a integer, OUT b text DEFAULT 1").
export interface RoutineParameter {
  mode: "IN" | "OUT" | "INOUT";
  name: string;
  type: string;
}

function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "(") depth++;
    else if (ch === ")") depth--;
    else if (ch === "," && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}

export function parseParameters(text: string | null | undefined): RoutineParameter[] {
  if (!text) return [];
  return splitTopLevel(text).map((part) => {
    let rest = part.replace(/\s+DEFAULT\s+.*$/i, "").replace(/\s*=\s*.*$/, "");
    let mode: RoutineParameter["mode"] = "IN";
    const m = /^(INOUT|IN|OUT|VARIADIC)\s+/i.exec(rest);
    if (m) {
      const word = m[1].toUpperCase();
      mode = word === "OUT" ? "OUT" : word === "INOUT" ? "INOUT" : "IN";
      rest = rest.slice(m[0].length);
    }
    const sp = /^("[^"]+"|`[^`]+`|\S+)\s+(.+)$/.exec(rest);
    return sp ? { mode, name: sp[1], type: sp[2] } : { mode, name: "", type: rest };
  });
}
