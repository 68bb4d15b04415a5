// A byte count as the page shows it: B, then KiB to TiB with one decimal.
export function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KiB", "MiB", "GiB", "TiB"];
  let v = bytes / 1024;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  return `${v.toLocaleString("tr-TR", { maximumFractionDigits: 1 })} ${units[u]}`;
}
