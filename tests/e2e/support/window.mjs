// The studio in its own window: the dravolin binary's WebKitGTK window on a
// private Xvfb display, its page reached through WebKitWebDriver by the
// window's automation (DRAVOLIN_AUTOMATION=1, off in a user's window).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, listening } from "../../../bench/page/webdriver.mjs";

// In the page: fields given new values as typing them would.
export const fillScript = `
for (const [id, value] of arguments[0]) {
  const el = document.querySelector(id);
  el.value = value;
  for (const type of ["input", "change"]) el.dispatchEvent(new Event(type, { bubbles: true }));
}`;
// In the page: a click on the element of SELECTOR.
export const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click();`;

// An Xvfb display of SCREEN ("WxHxD") of its own; stop() ends it.
export async function startXvfb(screen) {
  for (let n = 150 + (process.pid % 50); n < 300; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const child = spawn("/usr/bin/Xvfb", [`:${n}`, "-screen", "0", screen, "-nolisten", "tcp"], { stdio: "ignore" });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    for (let i = 0; i < 100 && child.exitCode === null; i++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`)) return { display: `:${n}`, stop: () => (child.kill("SIGTERM"), exited) };
      await new Promise((r) => setTimeout(r, 100));
    }
    child.kill("SIGTERM");
    await exited;
  }
  throw new Error("no display for Xvfb");
}

// The studio in its window on DISPLAY, its inspector server on a free port,
// its settings and data in a home of its own that PREPARE(configHome) may
// fill first; stop() ends it and removes the home.
export async function startWindow(binary, display, prepare = () => undefined) {
  const inspector = await freePort();
  const homeDir = mkdtempSync(join(tmpdir(), "dravolin-window-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    DRAVOLIN_AUTOMATION: "1",
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
    XDG_CONFIG_HOME: join(homeDir, "config"),
    XDG_DATA_HOME: join(homeDir, "data"),
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DRAVOLIN_PORT;
  prepare(env.XDG_CONFIG_HOME);
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  await listening(inspector);
  return {
    inspector,
    homeDir,
    async stop() {
      child.kill("SIGTERM");
      await exited;
      rmSync(homeDir, { recursive: true, force: true });
    },
  };
}
