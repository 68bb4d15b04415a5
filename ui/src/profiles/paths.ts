import { shell } from "../transport";

// A file chosen with the shell's native dialog. Without a window there is no
// dialog: undefined, and the page's own path input serves instead.
export async function pickFile(title: string, save = false, defaultPath = ""): Promise<string | null | undefined> {
  try {
    const picked = await shell<string | null>("dialog", save ? "save" : "open", save ? { title, defaultPath } : { title });
    return typeof picked === "string" ? picked : null;
  } catch {
    return undefined;
  }
}
