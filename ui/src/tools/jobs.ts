// A running job asked to stop at its next check (cancel_job); the error
// text of a refused call, else "".
import { errorText } from "../dom";
import { invoke } from "../transport";

export async function cancelJob(jobId: string): Promise<string> {
  if (!jobId) return "";
  try {
    await invoke<boolean>("cancel_job", { jobId });
    return "";
  } catch (e) {
    return errorText(e);
  }
}

// The events of the one job a screen starts. Those that come while the start
// is still answering are kept and handed over once the id is known: a short
// job can end before its id reaches the page, and dropping its closing event
// left the screen waiting for good.
export function jobEvents<P extends { jobId: string }>(handle: (p: P) => void) {
  let id = "";
  let early: P[] | null = null;
  return {
    starting(): void {
      id = "";
      early = [];
    },
    started(jobId: string): void {
      const kept = early ?? [];
      id = jobId;
      early = null;
      for (const p of kept) if (p.jobId === id) handle(p);
    },
    failed(): void {
      early = null;
    },
    take(p: P): void {
      if (early) early.push(p);
      else if (id && p.jobId === id) handle(p);
    },
  };
}
