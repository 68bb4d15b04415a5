import "./style.css";
import logoUrl from "./assets/dravolin.png";
import { el, errorText } from "./dom";
import { buildStudio } from "./studio";
import { interceptExternalLinks, invoke, listen, replaceDialogs, shell } from "./transport";

function build(root: HTMLElement): void {
  const name = el("span", { id: "product-name" }, "…");
  const version = el("span", { id: "product-version", class: "muted" });
  const header = el(
    "header",
    {},
    el("img", { src: logoUrl, alt: "", width: "40", height: "40" }),
    el("h1", {}, name, " ", version),
  );

  const nameInput = el("input", { id: "greet-name", type: "text", value: "Dravolin", "aria-label": "Ad" });
  const greetButton = el("button", { id: "greet", type: "button" }, "Selamla");
  const emptyButton = el("button", { id: "greet-invalid", type: "button" }, "Eksik bağımsız değişken");
  const result = el("output", { id: "greet-result" });
  const error = el("output", { id: "command-error", class: "error" });

  const eventState = el("span", { id: "event-state", class: "muted" }, "bağlanıyor");
  const emitButton = el("button", { id: "emit", type: "button" }, "Olay gönder");
  const events = el("ol", { id: "events" });

  root.append(
    header,
    buildStudio(),
    el(
      "main",
      { id: "shell-demo" },
      el("section", {}, el("h2", {}, "Komut"), el("div", { class: "row" }, nameInput, greetButton, emptyButton), result, error),
      el("section", {}, el("h2", {}, "Olaylar ", eventState), el("div", { class: "row" }, emitButton), events),
    ),
  );

  const run = async (args: Record<string, unknown>) => {
    result.value = "";
    error.value = "";
    try {
      result.value = await invoke<string>("greet", args);
    } catch (e) {
      error.value = errorText(e);
    }
  };
  greetButton.addEventListener("click", () => void run({ name: nameInput.value }));
  emptyButton.addEventListener("click", () => void run({}));
  emitButton.addEventListener("click", () => {
    void shell("event", "emit", { event: "page-ping", payload: { at: Date.now() } }).catch((e) => {
      error.value = errorText(e);
    });
  });

  listen(
    (e) => {
      events.prepend(el("li", {}, el("code", {}, e.event), " ", JSON.stringify(e.payload)));
      while (events.childElementCount > 200) events.lastElementChild?.remove();
    },
    (open) => {
      eventState.textContent = open ? "bağlı" : "bağlantı yok";
      eventState.dataset.open = String(open);
    },
  );

  void Promise.all([shell<string>("app", "name"), shell<string>("app", "version")])
    .then(([n, v]) => {
      name.textContent = n;
      version.textContent = `v${v}`;
    })
    .catch((e) => {
      error.value = errorText(e);
    });
}

interceptExternalLinks();
replaceDialogs();
const root = document.getElementById("root");
if (root) build(root);
