// A GPX file is a small file system: sectors of 4096 bytes, each file an entry whose list of
// sectors points at its data, the whole usually packed. The engine's reader follows the pointers as
// they are, and a damaged one that leads back to an earlier entry makes it walk the same sectors for
// ever. This walk goes the way the engine's does, first, and refuses such a loop.

const SECTOR = 4096;
const ENTRY_POINTERS = 148;
// As the engine's read budget: no score unpacks to more.
const MAX_UNPACKED = 64 << 20;

const int32 = (d: Uint8Array, at: number): number =>
  (d[at + 3] << 24) | (d[at + 2] << 16) | (d[at + 1] << 8) | d[at];

/** The packed form ("BCFZ"): back references and literal runs, read bit by bit. */
function unpack(src: Uint8Array): Uint8Array | null {
  let byteAt = 0;
  let bitAt = 8;
  let current = 0;
  const bit = (): number => {
    if (bitAt >= 8) {
      if (byteAt >= src.length) throw new RangeError('end');
      current = src[byteAt++];
      bitAt = 0;
    }
    return (current >> (7 - bitAt++)) & 1;
  };
  const bits = (n: number): number => {
    let v = 0;
    for (let i = n - 1; i >= 0; i--) v |= bit() << i;
    return v;
  };
  const bitsReversed = (n: number): number => {
    let v = 0;
    for (let i = 0; i < n; i++) v |= bit() << i;
    return v;
  };
  let out = new Uint8Array(SECTOR);
  let length = 0;
  const push = (b: number) => {
    if (length === out.length) {
      const grown = new Uint8Array(out.length * 2);
      grown.set(out);
      out = grown;
    }
    out[length++] = b;
  };
  let expected = 0;
  try {
    expected = bits(8) | (bits(8) << 8) | (bits(8) << 16) | (bits(8) << 24);
    while (length < expected) {
      if (length > MAX_UNPACKED) return null;
      if (bit() === 1) {
        const wordSize = bits(4);
        const offset = bitsReversed(wordSize);
        const size = bitsReversed(wordSize);
        const from = length - offset;
        const count = Math.min(offset, size);
        for (let i = 0; i < count; i++) push(from + i >= 0 ? out[from + i] : 0);
      } else {
        const size = bitsReversed(2);
        for (let i = 0; i < size; i++) push(bits(8));
      }
    }
  } catch (e) {
    if (!(e instanceof RangeError)) throw e;
  }
  return out.subarray(0, length);
}

/** What is wrong with a GPX file's structure, or null (also for bytes that are not GPX). */
export function gpxProblem(bytes: Uint8Array): string | null {
  const header = String.fromCharCode(...bytes.subarray(0, 4));
  let data: Uint8Array | null;
  if (header === 'BCFZ') data = unpack(bytes.subarray(4))?.subarray(4) ?? null;
  else if (header === 'BCFS') data = bytes.subarray(4);
  else return null;
  if (!data) return 'it unpacks to more than any score';
  const entries = new Set<number>();
  let offset = SECTOR;
  while (offset + 3 < data.length) {
    if (int32(data, offset) === 2) {
      if (entries.has(offset)) return 'its parts point back into each other';
      entries.add(offset);
      const pointers = offset + ENTRY_POINTERS;
      for (let k = 0; ; k++) {
        const sector = int32(data, pointers + 4 * k);
        if (sector === 0) break;
        offset = sector * SECTOR;
      }
    }
    offset += SECTOR;
  }
  return null;
}
