// Shortcut texts as the settings hold them ("Ctrl+Shift+F", "Alt+N", "F5"):
// matched against a key press, and written as CodeMirror's key names.

interface Shortcut {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

function parse(text: string): Shortcut | null {
  const parts = text.split("+").map((p) => p.trim());
  // "Ctrl++" names the plus key
  if (text.trim().endsWith("++")) parts.splice(parts.length - 2, 2, "+");
  const key = parts.pop() ?? "";
  if (key === "") return null;
  const mods = new Set(parts.map((p) => p.toLowerCase()));
  const known = ["ctrl", "control", "alt", "shift", "meta", "cmd"];
  if ([...mods].some((m) => !known.includes(m))) return null;
  return {
    ctrl: mods.has("ctrl") || mods.has("control"),
    alt: mods.has("alt"),
    shift: mods.has("shift"),
    meta: mods.has("meta") || mods.has("cmd"),
    key,
  };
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
