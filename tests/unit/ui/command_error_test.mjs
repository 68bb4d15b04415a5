// A refused call's CommandError carries the kind the core sent beside the
// text, on each road a reply takes: a POST (a header), the event socket's
// text reply and its binary one (a member before the body). The text alone
// never makes a kind.
import assert from "node:assert/strict";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const root = process.argv[2];
const ui = join(root, "ui");
const esbuild = await import(pathToFileURL(join(ui, "node_modules/esbuild/lib/main.js")).href).catch(() => {
  throw new Error("ui/node_modules/esbuild is missing: run npm ci in ui/");
});

const EXISTS = "Dosya yazılamadı (/tmp/a.csv): dosya zaten var";

// The stand-in socket: open at once when OPEN is set, answering each call
// with ANSWER(frame) as a text or, for a call asking for bytes, a binary message.
let socketOpens = false;
let answer = () => ({ status: 200, body: null });
class FakeSocket {
  static OPEN = 1;
  readyState = 0;
  listeners = new Map();
  constructor() {
    if (socketOpens) {
      queueMicrotask(() => {
        this.readyState = FakeSocket.OPEN;
        this.fire("open", {});
      });
    }
  }
  addEventListener(type, f) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), f]);
  }
  fire(type, e) {
    for (const f of this.listeners.get(type) ?? []) f(e);
  }
  send(data) {
    const text = typeof data === "string" ? data : new TextDecoder().decode(data);
    const frame = JSON.parse(text);
    const { status, kind, body } = answer(frame);
    const reply = kind === undefined ? { reply: frame.id, status, body } : { reply: frame.id, status, kind, body };
    const json = JSON.stringify(reply);
    queueMicrotask(() =>
      this.fire("message", { data: frame.binary ? new TextEncoder().encode(json).buffer : json }),
    );
  }
}

let post = () => new Response("null");
globalThis.window = { __DRAVOLIN__: { key: "k" }, setTimeout: () => 0 };
globalThis.location = { host: "127.0.0.1:1", hash: "" };
globalThis.WebSocket = FakeSocket;
globalThis.fetch = async (path, init) => post(path, init);

let loads = 0;
async function load() {
  const built = await esbuild.build({
    stdin: {
      contents: 'export * from "./transport"; export { wholeValue } from "./jsonBytes";',
      resolveDir: join(ui, "src"),
      loader: "ts",
    },
    bundle: true,
    format: "esm",
    platform: "neutral",
    write: false,
  });
  // A fresh module each time: the event socket is the module's own.
  const code = `${built.outputFiles[0].text}\n// ${++loads}\n`;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`);
}

async function refusal(call) {
  try {
    await call();
  } catch (e) {
    return e;
  }
  assert.fail("the call was not refused");
}

function expectRefusal(page, e, { text, status, kind }) {
  assert.ok(e instanceof page.CommandError, String(e));
  assert.equal(e.message, text);
  assert.equal(e.status, status);
  assert.equal(e.kind, kind);
  assert.equal(page.refusedAs(e, "file-exists"), kind === "file-exists");
}

// What the core sends, and what the page makes of it.
const cases = [
  { what: "the file is there", kind: "file-exists", text: EXISTS, status: 422 },
  // the same words without the kind: the page does not ask
  { what: "the words alone", kind: undefined, text: EXISTS, status: 422 },
  { what: "another refusal", kind: undefined, text: "Bilinmeyen hata: boom", status: 422 },
];

// By POST: the socket never opens.
{
  const page = await load();
  for (const c of cases) {
    post = () =>
      new Response(JSON.stringify(c.text), {
        status: c.status,
        headers: c.kind ? { "Content-Type": "application/json", "X-Error-Kind": c.kind } : {},
      });
    expectRefusal(page, await refusal(() => page.invoke("export_file_start", { overwrite: false })), c);
  }
  post = () => new Response(JSON.stringify("job-1"));
  assert.equal(await page.invoke("export_file_start", { overwrite: false }), "job-1");
}

// Over the event socket, as text and as bytes.
{
  socketOpens = true;
  post = () => assert.fail("a call went by POST while the socket was open");
  const page = await load();
  await new Promise((opened) => page.listen(() => {}, (open) => open && opened()));
  for (const c of cases) {
    answer = () => ({ status: c.status, kind: c.kind, body: c.text });
    expectRefusal(page, await refusal(() => page.invoke("dump_file_start", { overwrite: false })), c);
    expectRefusal(page, await refusal(() => page.invokeReading("dump_file_start", {}, page.wholeValue)), c);
  }
  answer = () => ({ status: 200, body: "job-2" });
  assert.equal(await page.invoke("dump_file_start", { overwrite: false }), "job-2");
}

// Errors that are no refusal of the core's have no kind.
{
  const page = await load();
  assert.equal(page.refusedAs(new Error(EXISTS), "file-exists"), false);
  assert.equal(page.refusedAs(EXISTS, "file-exists"), false);
}
console.log("ok");
