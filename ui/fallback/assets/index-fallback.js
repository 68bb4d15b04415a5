// The page embedded when the build skips npm: the shell's name and version,
// one command and the event socket, with no build step.
const injected = window.__DRAVOLIN__ && window.__DRAVOLIN__.key;
const key = injected || new URLSearchParams(location.hash.replace(/^#/, "")).get("key") || "";

async function post(path, args) {
  const r = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Invoke-Key": key },
    body: JSON.stringify(args || {}),
  });
  const text = await r.text();
  let value = text;
  try { value = text ? JSON.parse(text) : null; } catch { /* keep the text */ }
  if (r.ok) return value;
  throw new Error(typeof value === "string" ? value : text);
}

function el(tag, attrs, ...children) {
  const n = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) n.setAttribute(k, v);
  n.append(...children);
  return n;
}

const root = document.getElementById("root");
const title = el("h1", { id: "product-name" }, "…");
const version = el("span", { id: "product-version" });
const input = el("input", { id: "greet-name", value: "Dravolin" });
const greet = el("button", { id: "greet", type: "button" }, "Selamla");
const invalid = el("button", { id: "greet-invalid", type: "button" }, "Eksik bağımsız değişken");
const result = el("output", { id: "greet-result" });
const error = el("output", { id: "command-error", class: "error" });
const emit = el("button", { id: "emit", type: "button" }, "Olay gönder");
const events = el("ol", { id: "events" });
const state = el("span", { id: "event-state" }, "bağlanıyor");
root.append(el("img", { src: "/dravolin.png", alt: "", width: "40" }), title, version,
  el("p", {}, input, greet, invalid), result, error, el("p", {}, emit, " ", state), events);

async function run(args) {
  result.value = ""; error.value = "";
  try { result.value = await post("/invoke/greet", args); } catch (e) { error.value = e.message; }
}
greet.addEventListener("click", () => run({ name: input.value }));
invalid.addEventListener("click", () => run({}));
emit.addEventListener("click", () => post("/shell/event/emit", { event: "page-ping", payload: { at: Date.now() } }).catch((e) => { error.value = e.message; }));

function connect() {
  const ws = new WebSocket(`ws://${location.host}/events?key=${encodeURIComponent(key)}`);
  ws.addEventListener("open", () => { state.textContent = "bağlı"; state.dataset.open = "true"; });
  ws.addEventListener("message", (m) => {
    try { const e = JSON.parse(m.data); events.prepend(el("li", {}, e.event, " ", JSON.stringify(e.payload))); } catch { /* not an event */ }
  });
  ws.addEventListener("close", () => { state.textContent = "bağlantı yok"; state.dataset.open = "false"; setTimeout(connect, 1000); });
}
connect();

Promise.all([post("/shell/app/name"), post("/shell/app/version")])
  .then(([n, v]) => { title.textContent = n; version.textContent = "v" + v; })
  .catch((e) => { error.value = e.message; });

// alert() and confirm() as the shell's message boxes (confirm answers with a
// promise); the browser's own where there is no window.
const browserAlert = window.alert.bind(window);
const browserConfirm = window.confirm.bind(window);
window.alert = (m) => { const t = String(m ?? ""); post("/shell/dialog/message", { message: t }).catch(() => browserAlert(t)); };
window.confirm = (m) => {
  const t = String(m ?? "");
  return post("/shell/dialog/message", { message: t, buttons: "okCancel" }).then((ok) => ok === true, () => browserConfirm(t));
};
