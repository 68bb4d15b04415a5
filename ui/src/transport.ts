// How the page talks to the shell: commands at /invoke/<name>, the shell's own
// operations at /shell/<group>/<operation>, events over a WebSocket, which
// also carries the calls once it is open.

import { decodeValue, skipSpace, skipValue, walkObject, wholeValue, type BytesReader } from "./jsonBytes";

declare global {
  interface Window {
    __DRAVOLIN__?: { readonly key: string };
  }
}

// The refusals the page answers by itself; the core says which beside its
// text, so that the page never reads the words.
export type RefusalKind = "file-exists";

export class CommandError extends Error {
  constructor(
    message: string,
    readonly status: number,
    // the refusal's kind, when it is one the page answers by itself
    readonly kind?: string,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

// Whether E is the core's refusal of KIND.
export function refusedAs(e: unknown, kind: RefusalKind): boolean {
  return e instanceof CommandError && e.kind === kind;
}

// In the window the shell injects the key; in a browser it is in the fragment.
export function invokeKey(): string {
  const injected = window.__DRAVOLIN__?.key;
  if (injected) return injected;
  const params = new URLSearchParams(location.hash.replace(/^#/, ""));
  return params.get("key") ?? "";
}

function errorOf(body: unknown, raw: string, status: number, kind: unknown): CommandError {
  return new CommandError(typeof body === "string" ? body : raw, status, typeof kind === "string" ? kind : undefined);
}

// A call's arguments: their JSON text, or its UTF-8 bytes in pieces.
type ArgsJson = string | Uint8Array[];

async function post(path: string, args: ArgsJson, reader?: BytesReader<unknown>): Promise<unknown> {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Invoke-Key": invokeKey() },
    body: typeof args === "string" ? args : joinBytes(args),
    cache: "no-store",
  });
  if (reader && response.ok) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    return reader(bytes, skipSpace(bytes, 0)).value;
  }
  const text = await response.text();
  let value: unknown = text;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    // Not JSON: keep the raw text as the message.
  }
  if (response.ok) return value;
  throw errorOf(value, text, response.status, response.headers.get("X-Error-Kind"));
}

export interface ShellEvent {
  event: string;
  payload: unknown;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  // a call whose reply comes as bytes, read by this
  reader?: BytesReader<unknown>;
}

const utf8 = new TextEncoder();
const CLOSE = utf8.encode("}");
const PART = utf8.encode('{"part":');
const NEWLINE = 10;

function startsWith(bytes: Uint8Array, prefix: Uint8Array): boolean {
  if (bytes.length < prefix.length) return false;
  for (let i = 0; i < prefix.length; i++) if (bytes[i] !== prefix[i]) return false;
  return true;
}

function joinBytes(pieces: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// The page's one event socket. It carries the events and, once open, the
// calls too: a browser opens only about six connections per host, and each
// POST holds one until its command answers. It stays open (reconnecting
// after a drop) from its first use to the end of the page.
class EventSocket {
  private socket: WebSocket | undefined;
  private started = false;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  // The parts of the large messages on their way, by their number.
  private readonly parts = new Map<number, Uint8Array[]>();
  readonly onEvent = new Set<(e: ShellEvent) => void>();
  readonly onState = new Set<(open: boolean) => void>();

  start(): void {
    if (this.started) return;
    this.started = true;
    this.open();
  }

  get isOpen(): boolean {
    return this.socket?.readyState === WebSocket.OPEN;
  }

  // Only while open; the caller falls back to POST otherwise. With a
  // reader the call asks for its reply as a binary message (the same JSON),
  // which the reader takes from the bytes.
  // Arguments in bytes go as a binary message of the same JSON.
  call(frame: Record<string, unknown>, args: ArgsJson, reader?: BytesReader<unknown>): Promise<unknown> {
    const id = this.nextId++;
    const head = `${JSON.stringify(reader ? { ...frame, id, binary: true } : { ...frame, id }).slice(0, -1)},"args":`;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, reader });
      this.socket?.send(typeof args === "string" ? `${head}${args}}` : joinBytes([utf8.encode(head), ...args, CLOSE]));
    });
  }

  private open(): void {
    const url = `ws://${location.host}/events?key=${encodeURIComponent(invokeKey())}`;
    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    socket.addEventListener("open", () => this.onState.forEach((f) => f(true)));
    socket.addEventListener("message", (m) => {
      if (!(m.data instanceof ArrayBuffer)) return this.receive(String(m.data));
      const bytes = new Uint8Array(m.data);
      if (!this.receivePart(bytes)) this.receiveBytes(bytes);
    });
    socket.addEventListener("close", () => {
      // A call that was sent may have run: it is failed, never sent again.
      for (const p of this.pending.values()) {
        p.reject(new CommandError("Olay bağlantısı koptu; komutun sonucu bilinmiyor", 0));
      }
      this.pending.clear();
      this.parts.clear();
      this.onState.forEach((f) => f(false));
      window.setTimeout(() => this.open(), 1000);
    });
  }

  // A large message comes in parts, so that the replies behind it do not
  // wait for all of it: binary messages, each a line of JSON naming its
  // message ({"part": N}, the last also "end" and whether the whole was
  // "binary") and then its bytes. Joined, they are the message.
  private receivePart(bytes: Uint8Array): boolean {
    if (!startsWith(bytes, PART)) return false;
    const line = bytes.indexOf(NEWLINE);
    if (line < 0) return true;
    let head: { part?: unknown; end?: unknown; binary?: unknown };
    try {
      head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, line))) as typeof head;
    } catch {
      return true;
    }
    if (typeof head.part !== "number") return true;
    const pieces = this.parts.get(head.part) ?? [];
    pieces.push(bytes.subarray(line + 1));
    if (head.end !== true) {
      this.parts.set(head.part, pieces);
      return true;
    }
    this.parts.delete(head.part);
    const whole = joinBytes(pieces);
    if (head.binary === true) this.receiveBytes(whole);
    else this.receive(new TextDecoder().decode(whole));
    return true;
  }

  // A reply asked for as bytes: {"reply": N, "status": S, "body": <json>},
  // a refusal's "kind" before the body. The body is read by the call's
  // reader as the walk reaches it, so the bytes are walked once (the shell
  // writes the id and status first).
  private receiveBytes(bytes: Uint8Array): void {
    let id: unknown;
    let status: unknown;
    let kind: unknown;
    let body: { value: unknown } | undefined;
    let failure: unknown;
    try {
      walkObject(bytes, 0, (key, at) => {
        if (key !== "body") {
          const end = skipValue(bytes, at);
          if (key === "reply") id = decodeValue(bytes, at, end);
          else if (key === "status") status = decodeValue(bytes, at, end);
          else if (key === "kind") kind = decodeValue(bytes, at, end);
          return end;
        }
        const p = typeof id === "number" ? this.pending.get(id) : undefined;
        const reader = status === 200 && p?.reader ? p.reader : wholeValue;
        try {
          const read = reader(bytes, at);
          body = { value: read.value };
          return read.end;
        } catch (e) {
          failure = e;
          return skipValue(bytes, at);
        }
      });
    } catch {
      return; // not a reply
    }
    if (typeof id !== "number" || body === undefined) return;
    const p = this.pending.get(id);
    if (!p) return;
    this.pending.delete(id);
    if (failure !== undefined) p.reject(failure);
    else if (status === 200) p.resolve(body.value);
    else p.reject(errorOf(body.value, JSON.stringify(body.value), typeof status === "number" ? status : 0, kind));
  }

  private receive(text: string): void {
    let message: { reply?: unknown; status?: unknown; kind?: unknown; body?: unknown; event?: unknown; payload?: unknown };
    try {
      message = JSON.parse(text) as typeof message;
    } catch {
      return; // A message that is not JSON is neither an event nor a reply.
    }
    if (typeof message.reply === "number") {
      const p = this.pending.get(message.reply);
      if (!p) return;
      this.pending.delete(message.reply);
      const status = typeof message.status === "number" ? message.status : 0;
      if (status === 200) {
        p.resolve(message.body);
      } else {
        p.reject(errorOf(message.body, JSON.stringify(message.body), status, message.kind));
      }
      return;
    }
    if (typeof message.event === "string") {
      const e: ShellEvent = { event: message.event, payload: message.payload };
      this.onEvent.forEach((f) => f(e));
    }
  }
}

const events = new EventSocket();

// Commands whose arguments may pass the socket's 64 MiB frame limit: the
// shell takes up to 1 GiB for them, by POST only.
const postOnly = new Set(["save_export_file"]);

// Over the socket when it is open, else by POST (also while it first opens).
function call(frame: Record<string, unknown>, path: string, args: ArgsJson, reader?: BytesReader<unknown>): Promise<unknown> {
  events.start();
  if (events.isOpen && !postOnly.has(String(frame.invoke))) return events.call(frame, args, reader);
  return post(path, args, reader);
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call({ invoke: command }, `/invoke/${encodeURIComponent(command)}`, JSON.stringify(args)) as Promise<T>;
}

// A command whose arguments the caller holds as UTF-8 JSON already (rows
// kept as a reply's bytes): PIECES, joined, are the arguments object's
// text, sent as they are, never decoded to a string.
export function invokeBytes<T = unknown>(command: string, pieces: Uint8Array[]): Promise<T> {
  return call({ invoke: command }, `/invoke/${encodeURIComponent(command)}`, pieces) as Promise<T>;
}

// A command whose reply is read from its bytes by reader, never made one
// string (a large result).
export function invokeReading<T>(command: string, args: Record<string, unknown>, reader: BytesReader<T>): Promise<T> {
  return call({ invoke: command }, `/invoke/${encodeURIComponent(command)}`, JSON.stringify(args), reader) as Promise<T>;
}

export function shell<T = unknown>(
  group: string,
  operation: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return call({ shell: `${group}/${operation}` }, `/shell/${group}/${operation}`, JSON.stringify(args)) as Promise<T>;
}

// A long command that reports its progress as EVENT: each payload goes to
// onPayload until the command answers.
export async function invokeWatching<T = unknown>(
  command: string,
  args: Record<string, unknown>,
  event: string,
  onPayload: (payload: unknown) => void,
): Promise<T> {
  const stop = listen((e) => {
    if (e.event === event) onPayload(e.payload);
  });
  try {
    return await invoke<T>(command, args);
  } finally {
    stop();
  }
}

// Receives every event until the returned function is called.
export function listen(onEvent: (e: ShellEvent) => void, onState?: (open: boolean) => void): () => void {
  events.onEvent.add(onEvent);
  if (onState) {
    events.onState.add(onState);
    if (events.isOpen) onState(true);
  }
  events.start();
  return () => {
    events.onEvent.delete(onEvent);
    if (onState) events.onState.delete(onState);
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
