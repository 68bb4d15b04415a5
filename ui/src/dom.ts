import { CommandError, refusedAs } from "./transport";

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

// E from a start told not to replace FILE: the core's refusal of an
// existing file is asked about, anything else thrown on. Answers whether
// the user lets the file be replaced.
export async function replaceAsked(file: string, e: unknown): Promise<boolean> {
  if (!refusedAs(e, "file-exists")) throw e;
  return ask(`${file} zaten var. Üzerine yazılsın mı?`);
}

// Where a form shows an action it runs: its failure and, for actions the
// form disables its buttons during, that it is running.
export interface ActionView {
  error: (text: string) => void;
  busy?: (running: boolean) => void;
}

// Runs ACTION with the form's error cleared and busy held, showing a
// failure as the core's own text. Answers whether it succeeded.
export async function runAction(view: ActionView, action: () => Promise<void>): Promise<boolean> {
  view.busy?.(true);
  view.error("");
  try {
    await action();
    return true;
  } catch (e) {
    view.error(errorText(e));
    return false;
  } finally {
    view.busy?.(false);
  }
}
