// Shortcut texts as the settings hold them ("Ctrl+Shift+F", "Alt+N", "F5"):
// matched against a key press, and written as CodeMirror's key names.

interface Shortcut {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

const MODIFIERS: Record<string, "ctrl" | "alt" | "shift" | "meta"> = {
  ctrl: "ctrl",
  control: "ctrl",
  alt: "alt",
  shift: "shift",
  meta: "meta",
  cmd: "meta",
};

// The shortcut, or why the text is none.
function read(text: string): Shortcut | { error: string } {
  const parts = text.split("+").map((p) => p.trim());
  // "Ctrl++" names the plus key
  if (text.trim().endsWith("++")) parts.splice(parts.length - 2, 2, "+");
  const key = parts.pop() ?? "";
  const unknown = parts.find((p) => !Object.hasOwn(MODIFIERS, p.toLowerCase()));
  if (unknown !== undefined) return { error: `"${unknown}" bir değiştirici tuş değil (Ctrl, Alt, Shift, Meta)` };
  if (key === "") return { error: "Kısayol bir tuşla bitmeli (ör. Ctrl+Enter)" };
  const mods = new Set(parts.map((p) => MODIFIERS[p.toLowerCase()]));
  return { ctrl: mods.has("ctrl"), alt: mods.has("alt"), shift: mods.has("shift"), meta: mods.has("meta"), key };
}

function parse(text: string): Shortcut | null {
  const s = read(text);
  return "error" in s ? null : s;
}

export function matchesShortcut(e: KeyboardEvent, text: string): boolean {
  const s = parse(text);
  if (!s) return false;
  if (e.ctrlKey !== s.ctrl || e.altKey !== s.alt || e.shiftKey !== s.shift || e.metaKey !== s.meta) return false;
  const want = s.key.toLowerCase();
  // e.code keeps the letter under Alt, where e.key may be another character
  return e.key.toLowerCase() === want || (want.length === 1 && e.code.toLowerCase() === `key${want}`);
}

// "Ctrl+Shift+F" as "Ctrl-Shift-f"; null for a text that names no key.
export function editorKey(text: string): string | null {
  const s = parse(text);
  if (!s) return null;
  const key = s.key.length === 1 ? s.key.toLowerCase() : s.key;
  return `${s.ctrl ? "Ctrl-" : ""}${s.alt ? "Alt-" : ""}${s.shift ? "Shift-" : ""}${s.meta ? "Meta-" : ""}${key}`;
}


const NAMED_KEYS = [
  "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
];

// A shortcut text the settings may hold, written one way (modifiers in the
// order Ctrl, Alt, Shift, Meta; key names as key presses give them), or why
// it names no key press the page can take.
export function checkShortcut(text: string): { text: string } | { error: string } {
  const s = read(text);
  if ("error" in s) return s;
  const named = NAMED_KEYS.find((k) => k.toLowerCase() === s.key.toLowerCase());
  if (!named && [...s.key].length !== 1) return { error: `"${s.key}" bilinen bir tuş değil` };
  // a character with Shift alone or nothing is what typing makes
  if (!named && !s.ctrl && !s.alt && !s.meta)
    return { error: "Bir harf ya da işaret tuşu Ctrl, Alt ya da Meta ile birlikte olmalı" };
  const mods = [s.ctrl && "Ctrl", s.alt && "Alt", s.shift && "Shift", s.meta && "Meta"].filter((m) => m);
  return { text: [...mods, named ?? s.key.toUpperCase()].join("+") };
}
