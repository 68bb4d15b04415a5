// The core counts places in a text by its UTF-8 bytes, the editor by UTF-16
// units. A lone surrogate counts as the three bytes of the U+FFFD that
// TextEncoder sends in its place.

function bytesOf(text: string, i: number): { bytes: number; units: number } {
  const c = text.charCodeAt(i);
  if (c < 0x80) return { bytes: 1, units: 1 };
  if (c < 0x800) return { bytes: 2, units: 1 };
  if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
    const d = text.charCodeAt(i + 1);
    if (d >= 0xdc00 && d < 0xe000) return { bytes: 4, units: 2 };
  }
  return { bytes: 3, units: 1 };
}

// The UTF-8 byte offset of the UTF-16 index `at` of text.
export function byteOffset(text: string, at: number): number {
  let bytes = 0;
  for (let i = 0; i < at && i < text.length; ) {
    const step = bytesOf(text, i);
    bytes += step.bytes;
    i += step.units;
  }
  return bytes;
}

// The UTF-16 indexes of the UTF-8 byte offsets, in one walk of the text
// (a reply names some forty places of a script that may be megabytes). An
// offset inside a character gives the index after it.
export function unitIndexes(text: string, offsets: readonly number[]): number[] {
  const order = offsets.map((_, k) => k).sort((a, b) => offsets[a] - offsets[b]);
  const out = new Array<number>(offsets.length);
  let i = 0;
  let bytes = 0;
  for (const k of order) {
    while (bytes < offsets[k] && i < text.length) {
      const step = bytesOf(text, i);
      bytes += step.bytes;
      i += step.units;
    }
    out[k] = i;
  }
  return out;
}
