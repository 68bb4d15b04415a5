// Where a traced first paint's time went (a trace from bench.mjs's TRACE=):
// from the key to the reply's first and last bytes at the network service,
// the renderer's task that receives the message and the script it runs, then
// the layout and paint of the frames up to the end of the trace.
//   node trace_times.mjs <trace.json>
import { readFileSync } from "node:fs";

const events = JSON.parse(readFileSync(process.argv[2], "utf8")).traceEvents;
const key = events.find((e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown");
if (!key) throw new Error("no keydown in the trace");
const ms = (ts) => ((ts - key.ts) / 1000).toFixed(1);
const main = events.filter((e) => e.pid === key.pid && e.tid === key.tid && e.ph === "X" && e.ts >= key.ts).sort((a, b) => a.ts - b.ts);

// the reply: the largest run of socket reads after the key
const reads = events.filter((e) => e.name === "SOCKET_BYTES_RECEIVED" && e.ts > key.ts).sort((a, b) => a.ts - b.ts);
const bytes = reads.reduce((n, e) => n + (e.args?.params?.byte_count ?? 0), 0);
if (reads.length > 0) console.log(`reply's bytes at the network service: ${ms(reads[0].ts)} to ${ms(reads.at(-1).ts)} ms (${(bytes / 1048576).toFixed(1)} MiB in ${reads.length} reads)`);

// the task that delivers the message, and the script it runs
const received = events.find((e) => e.name === "WebSocketReceive" && e.ts > key.ts && e.pid === key.pid);
const task = received && main.find((e) => e.name === "RunTask" && e.ts <= received.ts && e.ts + e.dur >= received.ts);
if (task) {
  const script = main.find((e) => e.name === "FunctionCall" && e.ts >= task.ts && e.ts <= task.ts + task.dur);
  console.log(`message task: ${ms(task.ts)} ms, ${(task.dur / 1000).toFixed(1)} ms long; its listener from ${script ? ms(script.ts) : "?"} ms, ${script ? (script.dur / 1000).toFixed(1) : "?"} ms`);
  const micro = main.find((e) => e.name === "RunMicrotasks" && e.ts >= task.ts && e.ts <= task.ts + task.dur && e.dur > 1000);
  if (micro) console.log(`  then its promise callbacks (the tab and the grid): ${ms(micro.ts)} ms, ${(micro.dur / 1000).toFixed(1)} ms`);
}

// the main thread's layout, paint and collections after the message
const from = task ? task.ts + task.dur : key.ts;
for (const name of ["Layout", "Paint", "MajorGC", "MinorGC", "UpdateLayoutTree"]) {
  const xs = main.filter((e) => e.name === name && e.ts >= from);
  if (xs.length === 0) continue;
  console.log(`after it, ${name}: ${xs.map((e) => `${(e.dur / 1000).toFixed(1)} ms at ${ms(e.ts)}`).slice(0, 4).join(", ")}`);
}
