// Every command of the table is named somewhere in the page's code (ui/src),
// so a person can reach it; the few the page never calls itself are listed
// here with the reason.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";

const INTERNAL = new Map([
  // the shell's own handshake, answered before the page is loaded
  ["greet", "shell handshake"],
  // the script as a reply, for tools; the page has the core write it to the file (dump_file_run)
  ["dump_sql", "the dump's text as a reply"],
]);

const root = process.argv[2];
const table = readFileSync(join(root, "src/app/dispatch/command_table.cpp"), "utf8");
const names = [...table.matchAll(/^\s*(?:\{"([a-z0-9_]+)"|report\("([a-z0-9_]+)"\))/gm)].map((m) => m[1] ?? m[2]);
if (names.length < 100) throw new Error(`only ${names.length} commands read from the table: its form changed`);

function sources(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|svelte)$/.test(n) ? [readFileSync(p, "utf8")] : [];
  });
}
const page = sources(join(root, "ui/src")).join("\n");
// a command is named as a string literal: invoke("x"), command: "x", `x`
const named = new Set([...page.matchAll(/["'`]([a-z0-9_]+)["'`]/g)].map((m) => m[1]));

const unreached = names.filter((n) => !named.has(n) && !INTERNAL.has(n));
const stale = [...INTERNAL.keys()].filter((n) => !names.includes(n) || named.has(n));
if (unreached.length) console.error(`commands no page code names: ${unreached.join(", ")}`);
if (stale.length) console.error(`internal list names commands that are gone or now reached: ${stale.join(", ")}`);
process.exit(unreached.length || stale.length ? 1 : 0);
