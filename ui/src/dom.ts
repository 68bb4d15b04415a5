import { CommandError } from "./transport";

// The core's own text, shown as it came.
export function errorText(e: unknown): string {
  if (e instanceof CommandError) return e.message;
  if (e instanceof Error) return e.message;
  return String(e);
}

// A yes/no question: the shell's message box in the window, the browser's
// own otherwise (confirm answers with a promise once replaced).
export async function ask(text: string): Promise<boolean> {
  return Boolean(await (window.confirm(text) as unknown as Promise<boolean> | boolean));
}
