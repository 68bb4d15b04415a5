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
