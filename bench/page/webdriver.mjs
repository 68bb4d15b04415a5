// A WebDriver client over plain HTTP for WebKitWebDriver attached to a
// running WebKitGTK program (--target: the program's inspector server): one
// session, scripts run in its page, and keys pressed as a person does.
import { spawn } from "node:child_process";
import { createServer, connect } from "node:net";

export const driverPath = "/usr/bin/WebKitWebDriver";
export const keys = {
  control: "\uE009",
  alt: "\uE00A",
  shift: "\uE008",
  enter: "\uE007",
  escape: "\uE00C",
  tab: "\uE004",
  end: "\uE010",
  arrowRight: "\uE014",
  arrowDown: "\uE015",
};

// A loopback port free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves once something listens on the loopback port (or fails after ms).
export async function listening(port, ms = 30000) {
  const until = Date.now() + ms;
  for (;;) {
    const ok = await new Promise((resolve) => {
      const c = connect(port, "127.0.0.1", () => {
        c.destroy();
        resolve(true);
      });
      c.on("error", () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > until) throw new Error(`nothing listens on port ${port}`);
    await pause(100);
  }
}

// A driver on the program whose inspector server is at 127.0.0.1:inspectorPort.
export async function attachDriver(inspectorPort) {
  const port = await freePort();
  const child = spawn(driverPath, [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], { stdio: ["ignore", "ignore", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${json.value?.error ?? r.status}: ${json.value?.message ?? ""}`);
    return json.value;
  };
  try {
    await listening(port);
    const { sessionId } = await request("POST", "/session", { capabilities: { alwaysMatch: {} } });
    const at = (path) => `/session/${sessionId}${path}`;
    // scripts that wait on the page (a large result) may take minutes
    await request("POST", at("/timeouts"), { script: 300000 });
    // The value of a function's body run in the page with args (a promise
    // it returns is awaited).
    const execute = (script, args = []) => request("POST", at("/execute/sync"), { script, args });
    return {
      execute,
      async waitFor(expression, ms = 60000) {
        const until = Date.now() + ms;
        for (;;) {
          if (await execute(`return ${expression};`)) return;
          if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
          await pause(50);
        }
      },
      // KEY pressed and let go with Ctrl held.
      async ctrlPress(key) {
        await this.press(keys.control, key);
      },
      // The keys pressed in order and let go in the reverse one (a chord
      // such as Alt+1), as a person's keyboard sends them.
      async press(...chord) {
        const down = chord.map((value) => ({ type: "keyDown", value }));
        const up = [...chord].reverse().map((value) => ({ type: "keyUp", value }));
        await request("POST", at("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
        await request("DELETE", at("/actions"));
      },
      // TEXT typed a character at a time.
      async type(text) {
        for (const c of text) await this.press(c);
      },
      async close() {
        await request("DELETE", at("")).catch(() => undefined);
        child.kill("SIGTERM");
        await exited;
      },
    };
  } catch (e) {
    child.kill("SIGTERM");
    await exited;
    throw e;
  }
}
