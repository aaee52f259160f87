import { describe, expect, it } from 'vitest';
import { Channel, isDesktop } from './bridge';

describe('shell bridge outside the desktop program', () => {
  it('is not the desktop', () => {
    expect(isDesktop).toBe(false);
  });

  it('delivers channel messages once each, in order, holding back early ones', () => {
    const ch = new Channel<string>();
    const got: string[] = [];
    ch.onmessage = (m) => {
      got.push(m);
      if (m === 'b') throw new Error('a receiver that throws does not stop later deliveries');
    };
    ch.deliver(1, 'b');
    expect(got).toEqual([]);
    ch.deliver(0, 'a');
    ch.deliver(2, 'c');
    expect(got).toEqual(['a', 'b', 'c']);
    expect(JSON.stringify({ onEvent: ch })).toBe(`{"onEvent":"__CHANNEL__:${ch.id}"}`);
  });
});
