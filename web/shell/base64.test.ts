import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from './base64';

describe('file contents as base64', () => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  const large = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919) & 0xff); // more than one chunk
  it.each([
    ['nothing', new Uint8Array(0), ''],
    ['one byte', Uint8Array.of(0xff), '/w=='],
    ['a GP7 file start', Uint8Array.of(0x50, 0x4b, 0x03, 0x04), 'UEsDBA=='],
  ])('encodes %s', (_, bytes, text) => {
    expect(bytesToBase64(bytes)).toBe(text);
    expect(base64ToBytes(text)).toEqual(bytes);
  });
  it.each([
    ['every byte value', every],
    ['a file larger than one chunk', large],
  ])('round-trips %s', (_, bytes) => {
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
  });
});
