// How the page talks to the shell: commands at /invoke/<name>, the shell's own
// operations at /shell/<group>/<operation>, events over a WebSocket.

declare global {
  interface Window {
    __DRAVOLIN__?: { readonly key: string };
  }
}

export class CommandError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

// In the window the shell injects the key; in a browser it is in the fragment.
export function invokeKey(): string {
  const injected = window.__DRAVOLIN__?.key;
  if (injected) return injected;
  const params = new URLSearchParams(location.hash.replace(/^#/, ""));
  return params.get("key") ?? "";
}

async function post(path: string, args: unknown): Promise<unknown> {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Invoke-Key": invokeKey() },
    body: JSON.stringify(args ?? {}),
    cache: "no-store",
  });
  const text = await response.text();
  let value: unknown = text;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    // Not JSON: keep the raw text as the message.
  }
  if (response.ok) return value;
  throw new CommandError(typeof value === "string" ? value : text, response.status);
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return post(`/invoke/${encodeURIComponent(command)}`, args) as Promise<T>;
}

export function shell<T = unknown>(
  group: string,
  operation: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return post(`/shell/${group}/${operation}`, args) as Promise<T>;
}

export interface ShellEvent {
  event: string;
  payload: unknown;
}

// Keeps one event socket open, reconnecting after a drop.
export function listen(onEvent: (e: ShellEvent) => void, onState?: (open: boolean) => void): () => void {
  let socket: WebSocket | undefined;
  let stopped = false;
  let timer: number | undefined;
  const open = () => {
    const url = `ws://${location.host}/events?key=${encodeURIComponent(invokeKey())}`;
    socket = new WebSocket(url);
    socket.addEventListener("open", () => onState?.(true));
    socket.addEventListener("message", (m) => {
      try {
        onEvent(JSON.parse(String(m.data)) as ShellEvent);
      } catch {
        // A message that is not JSON is not an event.
      }
    });
    socket.addEventListener("close", () => {
      onState?.(false);
      if (!stopped) timer = window.setTimeout(open, 1000);
    });
  };
  open();
  return () => {
    stopped = true;
    if (timer !== undefined) window.clearTimeout(timer);
    socket?.close();
  };
}

// Links that would leave the page open in the system's handler instead, as
// the opener does in the window: primary button, no Meta or Alt, and either
// target="_blank" or Ctrl/Shift held, for http, https, mailto and tel.
export function interceptExternalLinks(): void {
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = (e.target as Element | null)?.closest?.("a");
    if (!link || !(link instanceof HTMLAnchorElement)) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url: URL;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    void shell("opener", "open_url", { url: url.href }).catch(() => undefined);
  });
}

// alert() and confirm() as the shell's native message boxes; confirm answers
// with a promise. Without a window (a browser on the address) the browser's
// own boxes stay in use.
export function replaceDialogs(): void {
  const browserAlert = window.alert.bind(window);
  const browserConfirm = window.confirm.bind(window);
  window.alert = (message?: unknown): void => {
    const text = String(message ?? "");
    void shell("dialog", "message", { message: text }).catch(() => browserAlert(text));
  };
  const confirm = (message?: string): Promise<boolean> => {
    const text = String(message ?? "");
    return shell<boolean>("dialog", "message", { message: text, buttons: "okCancel" }).then(
      (ok) => ok === true,
      () => browserConfirm(text),
    );
  };
  window.confirm = confirm as unknown as typeof window.confirm;
}
