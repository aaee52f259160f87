import { describe, expect, it } from 'vitest';
import { readAddress } from './address';
import { choosePageMode } from './mount';

describe('page mode', () => {
  it.each([
    [null, { kind: 'app' }],
    ['', { kind: 'app' }],
    ['?demo=1&theme=ink', { kind: 'app' }],
    ['?preview=ink', { kind: 'preview', id: 'ink', tint: null }],
    ['?preview=glacier&tint=%23e8eef5', { kind: 'preview', id: 'glacier', tint: '#e8eef5' }],
    ['?showcase&preview=nope', { kind: 'preview', id: 'nope', tint: null }],
    ['?preview=&showcase', { kind: 'showcase' }],
    ['?showcase=0', { kind: 'showcase' }],
  ])('%j mounts %j', (search, mode) => {
    expect(choosePageMode(readAddress(search))).toEqual(mode);
  });
});
