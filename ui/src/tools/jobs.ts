// A running job asked to stop at its next check (cancel_job); the error
// text of a refused call, else "".
import { onDestroy } from "svelte";
import { errorText } from "../dom";
import { invoke, listen } from "../transport";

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
function jobEvents<P extends { jobId: string }>(handle: (p: P) => void) {
  let id = "";
  let early: P[] | null = null;
  return {
    // BEGIN starts the job; KNOWN hears its id before any kept event is
    // handed over, so a job that already ended reads as ended.
    async start(begin: () => Promise<string>, known: (jobId: string) => void): Promise<void> {
      id = "";
      early = [];
      let jobId: string;
      try {
        jobId = await begin();
      } catch (e) {
        early = null;
        throw e;
      }
      known(jobId);
      const kept = early ?? [];
      id = jobId;
      early = null;
      for (const p of kept) if (p.jobId === id) handle(p);
    },
    take(p: P): void {
      if (early) early.push(p);
      else if (id && p.jobId === id) handle(p);
    },
  };
}

// jobEvents fed with the events NAMES while the calling component lives
// (every window gets every job's events): call it while the component is
// being set up.
export function screenJob<P extends { jobId: string }>(names: string[], handle: (p: P) => void) {
  const events = jobEvents<P>(handle);
  onDestroy(
    listen((e) => {
      if (names.includes(e.event)) events.take(e.payload as P);
    }),
  );
  return events;
}
