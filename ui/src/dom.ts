import { CommandError } from "./transport";

// The core's own text, shown as it came.
export function errorText(e: unknown): string {
  if (e instanceof CommandError) return e.message;
  if (e instanceof Error) return e.message;
  return String(e);
}
