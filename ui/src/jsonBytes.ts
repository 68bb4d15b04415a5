// JSON read from its UTF-8 bytes without making one string of it all: values
// are skipped by their bytes, and only the parts wanted are decoded (by
// JSON.parse of their own slice). A 10 MB reply held as a string is 20 MB of
// two-byte text once one character of it is not Latin-1, and parsed whole it
// is an object per cell.

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;

const decoder = new TextDecoder();

export function isSpace(b: number): boolean {
  return b === 0x20 || b === 0x0a || b === 0x0d || b === 0x09;
}

export function skipSpace(bytes: Uint8Array, i: number): number {
  while (i < bytes.length && isSpace(bytes[i])) i++;
  return i;
}

function fail(at: number): never {
  throw new SyntaxError(`malformed JSON at byte ${at}`);
}

// i at the opening quote; answers the index after the closing one. A
// backslash always escapes the one byte after it (\uXXXX's digits hold
// neither a quote nor a backslash). A byte at a time beats indexOf here.
function skipString(bytes: Uint8Array, i: number): number {
  const n = bytes.length;
  for (let j = i + 1; j < n; j++) {
    const c = bytes[j];
    if (c === QUOTE) return j + 1;
    if (c === BACKSLASH) j++;
  }
  fail(i);
}

// The index after the value that starts at i (no space before it).
export function skipValue(bytes: Uint8Array, i: number): number {
  const b = bytes[i];
  if (b === QUOTE) return skipString(bytes, i);
  if (b === 0x5b || b === 0x7b) {
    const n = bytes.length;
    let depth = 0;
    for (let j = i; j < n; j++) {
      const c = bytes[j];
      if (c === QUOTE) {
        // the string inline: this loop is the reply's hot one
        for (j++; j < n; j++) {
          const d = bytes[j];
          if (d === QUOTE) break;
          if (d === BACKSLASH) j++;
        }
      } else if (c === 0x5b || c === 0x7b) depth++;
      else if (c === 0x5d || c === 0x7d) {
        if (--depth === 0) return j + 1;
      }
    }
    fail(i);
  }
  // a number, true, false or null
  let j = i;
  while (j < bytes.length) {
    const c = bytes[j];
    if (c === COMMA || c === 0x5d || c === 0x7d || isSpace(c)) break;
    j++;
  }
  if (j === i) fail(i);
  return j;
}

export function decodeValue(bytes: Uint8Array, start: number, end: number): unknown {
  return JSON.parse(decoder.decode(bytes.subarray(start, end)));
}

// Walks the object at i (after any space), member by member. onMember gets
// the key and where its value starts; it answers where the value ends when
// it read the value itself, or undefined to have it skipped. Answers the
// index after the object.
export function walkObject(
  bytes: Uint8Array,
  i: number,
  onMember: (key: string, start: number) => number | undefined,
): number {
  i = skipSpace(bytes, i);
  if (bytes[i] !== 0x7b) fail(i);
  i = skipSpace(bytes, i + 1);
  if (bytes[i] === 0x7d) return i + 1;
  for (;;) {
    if (bytes[i] !== QUOTE) fail(i);
    const keyEnd = skipString(bytes, i);
    const key = decodeValue(bytes, i, keyEnd) as string;
    i = skipSpace(bytes, keyEnd);
    if (bytes[i] !== COLON) fail(i);
    const start = skipSpace(bytes, i + 1);
    i = skipSpace(bytes, onMember(key, start) ?? skipValue(bytes, start));
    if (bytes[i] === 0x7d) return i + 1;
    if (bytes[i] !== COMMA) fail(i);
    i = skipSpace(bytes, i + 1);
  }
}

// The elements of the array at i: each one's start and end, without reading
// them. Answers the index after the array.
export function indexArray(bytes: Uint8Array, i: number, onElement: (start: number, end: number) => void): number {
  i = skipSpace(bytes, i);
  if (bytes[i] !== 0x5b) fail(i);
  i = skipSpace(bytes, i + 1);
  if (bytes[i] === 0x5d) return i + 1;
  for (;;) {
    const end = skipValue(bytes, i);
    onElement(i, end);
    i = skipSpace(bytes, end);
    if (bytes[i] === 0x5d) return i + 1;
    if (bytes[i] !== COMMA) fail(i);
    i = skipSpace(bytes, i + 1);
  }
}

// A reader of one value of a known shape, from start; answers the value and
// the index after it.
export type BytesReader<T> = (bytes: Uint8Array, start: number) => { value: T; end: number };

// Reads any value whole.
export const wholeValue: BytesReader<unknown> = (bytes, start) => {
  const end = skipValue(bytes, start);
  return { value: decodeValue(bytes, start, end), end };
};
