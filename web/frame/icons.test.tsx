import type { VNode } from 'preact';
import { describe, expect, it } from 'vitest';
import { Icon, icons, Logo } from './icons';

const props = (node: unknown) => (node as VNode<Record<string, unknown>>).props;

describe('icons', () => {
  it('draw every named icon in the current colour at the asked size', () => {
    expect(Object.keys(icons)).toHaveLength(29);
    for (const name of Object.keys(icons)) {
      const svg = props(Icon({ name, size: 14 }));
      expect(svg).toMatchObject({ class: 'icon', width: 14, height: 14, stroke: 'currentColor', fill: 'none' });
      expect((svg.children as unknown[]).length, name).toBeGreaterThan(0);
    }
  });

  it('give an empty frame of the same size for an unknown name', () => {
    const svg = props(Icon({ name: 'nope' }));
    expect(svg).toMatchObject({ width: 18, height: 18, viewBox: '0 0 24 24', 'aria-hidden': 'true' });
    expect(svg.children).toEqual([]);
  });

  it('draw the logo at its default size', () => {
    expect(props(Logo({}))).toMatchObject({ class: 'logo', width: 18, height: 18, viewBox: '0 0 32 32' });
  });
});
