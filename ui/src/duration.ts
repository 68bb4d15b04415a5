// A time the way a Turkish reader takes it: milliseconds below a second,
// seconds past one ("6.757 ms" reads as six thousand).
export function durationText(ms: number): string {
  if (ms < 1000) return `${Math.round(ms).toLocaleString("tr-TR")} ms`;
  return `${(ms / 1000).toLocaleString("tr-TR", { maximumFractionDigits: ms < 10_000 ? 2 : 1 })} sn`;
}
