import type { Cell } from "./records";

// How a cell reads on screen and in the clipboard: NULL, bytes as 0x hex.
export function cellText(c: Cell): string {
  if (c === null) return "NULL";
  if (Array.isArray(c)) return "0x" + c.map((b) => b.toString(16).padStart(2, "0")).join("");
  return String(c);
}

// What an editor should offer for a column's type text.
export type CellEditorKind = "number" | "integer" | "bool" | "date" | "datetime" | "time" | "binary" | "text";

export function editorKind(dataType: string | null | undefined): CellEditorKind {
  const t = (dataType ?? "").toLowerCase();
  if (/bool|^bit$|bit\(1\)/.test(t)) return "bool";
  if (/blob|binary|bytea|image|varbinary/.test(t)) return "binary";
  if (/^(tiny|small|medium|big)?int|integer|serial|^int\d/.test(t)) return "integer";
  if (/decimal|numeric|float|double|real|money/.test(t)) return "number";
  if (/^date$/.test(t)) return "date";
  if (/timestamp|datetime/.test(t)) return "datetime";
  if (/^time/.test(t)) return "time";
  return "text";
}

// A typed text back into a cell, or the Turkish reason it cannot be one.
// Exact numbers stay text so no digit is lost on the way to the server.
export function parseCell(text: string, kind: CellEditorKind): { value: Cell } | { error: string } {
  const t = text.trim();
  switch (kind) {
    case "integer":
      if (!/^[-+]?\d+$/.test(t)) return { error: "Tam sayı bekleniyor" };
      return { value: Number.isSafeInteger(Number(t)) ? Number(t) : t };
    case "number":
      if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return { error: "Sayı bekleniyor" };
      return { value: t };
    case "bool":
      if (/^(1|true|doğru|evet)$/i.test(t)) return { value: true };
      if (/^(0|false|yanlış|hayır)$/i.test(t)) return { value: false };
      return { error: "Doğru/yanlış (1/0) bekleniyor" };
    case "date":
      if (!/^\d{4}-\d{2}-\d{2}$/.test(t)) return { error: "Tarih YYYY-AA-GG biçiminde olmalı" };
      return { value: t };
    case "datetime":
      if (!/^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?([+-]\d{2}(:?\d{2})?|Z)?$/.test(t))
        return { error: "Zaman YYYY-AA-GG SS:DD:ss biçiminde olmalı" };
      return { value: t };
    case "time":
      if (!/^\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(t)) return { error: "Saat SS:DD:ss biçiminde olmalı" };
      return { value: t };
    case "binary": {
      const hex = t.replace(/^0x/i, "");
      if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) return { error: "Onaltılık bayt bekleniyor (0x…)" };
      const bytes: number[] = [];
      for (let i = 0; i < hex.length; i += 2) bytes.push(parseInt(hex.slice(i, i + 2), 16));
      return { value: bytes };
    }
    default:
      return { value: text };
  }
}

export function sameCell(a: Cell, b: Cell): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return a === b;
}

// Rows as the clipboard takes them: tabs between cells, one line a row.
export function toTsv(rows: Cell[][]): string {
  const clean = (s: string) => s.replace(/[\t\r\n]+/g, " ");
  return rows.map((r) => r.map((c) => clean(cellText(c))).join("\t")).join("\n");
}

// A cell as a SQL literal of the page's own texts (copied INSERTs, a
// filter by a cell's value): texts quoted with their quotes doubled, bytes
// as X'..', NULL bare.
export function sqlLiteral(c: Cell): string {
  if (c === null) return "NULL";
  if (typeof c === "boolean") return c ? "TRUE" : "FALSE";
  if (typeof c === "number") return String(c);
  if (Array.isArray(c)) return "X'" + c.map((b) => b.toString(16).padStart(2, "0")).join("") + "'";
  return "'" + c.replaceAll("'", "''") + "'";
}

// Rows as INSERT statements, one a row.
export function toInsert(table: string, columns: string[], rows: Cell[][]): string {
  const head = `INSERT INTO ${table} (${columns.join(", ")}) VALUES `;
  return rows.map((r) => `${head}(${r.map(sqlLiteral).join(", ")});`).join("\n");
}

// Rows as CSV with a header line: a field with a comma, a quote or a line
// break is quoted, its quotes doubled; NULL is an empty field.
export function toCsv(columns: string[], rows: Cell[][]): string {
  const field = (s: string) => (/[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s);
  const line = (cells: string[]) => cells.map(field).join(",");
  return [line(columns), ...rows.map((r) => line(r.map((c) => (c === null ? "" : cellText(c)))))].join("\r\n");
}
