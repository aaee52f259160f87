// The frame's pictograms: line drawings on a 24-unit grid in the current text colour, so a
// button's theme and state colour its icon. And the product's mark.

import type { JSX } from 'preact';

type Shape =
  | ['path', { d: string; fill?: string; stroke?: string; 'stroke-width'?: number }]
  | ['rect', { x: number; y: number; width: number; height: number; rx: number; fill?: string; stroke?: string }]
  | ['circle', { cx: number; cy: number; r: number; fill?: string; stroke?: string }]
  | ['ellipse', { cx: number; cy: number; rx: number; ry: number }];

const path = (d: string): Shape => ['path', { d }];
const filled = { fill: 'currentColor' } as const;
const solid = { fill: 'currentColor', stroke: 'none' } as const;
const magnifier: Shape[] = [['circle', { cx: 11, cy: 11, r: 7 }], path('M20 20l-4-4')];

export const icons = {
  open: [path('M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'), path('M3 11h18')],
  toStart: [path('M6 5v14'), path('M18 5.5v13L9 12z')],
  toEnd: [path('M18 5v14'), path('M6 5.5v13L15 12z')],
  chevronDown: [path('M6 9l6 6 6-6')],
  play: [path('M7 4.5v15l12-7.5z')],
  pause: [path('M8 5v14M16 5v14')],
  stop: [['rect', { x: 6, y: 6, width: 12, height: 12, rx: 1.5 }]],
  record: [['circle', { cx: 12, cy: 12, r: 6.5, ...filled }]],
  loop: [
    path('M4 12V9a3 3 0 0 1 3-3h11'),
    path('M15 3l3 3-3 3'),
    path('M20 12v3a3 3 0 0 1-3 3H6'),
    path('M9 21l-3-3 3-3'),
  ],
  metronome: [path('M9 3h6l3 18H6z'), path('M12 17V9'), path('M12 9l5-4'), path('M7 17h10')],
  countIn: [['circle', { cx: 12, cy: 12, r: 8 }], path('M12 8v4l2.5 2.5'), path('M12 2v2')],
  tracks: [
    path('M4 6h16M4 12h16M4 18h16'),
    ['circle', { cx: 8, cy: 6, r: 1.5, ...filled }],
    ['circle', { cx: 14, cy: 12, r: 1.5, ...filled }],
    ['circle', { cx: 10, cy: 18, r: 1.5, ...filled }],
  ],
  fretboard: [path('M3 7h18M3 12h18M3 17h18'), path('M8 5v14M14 5v14M19 5v14')],
  notation: [
    path('M3 7h18M3 12h18M3 17h18'),
    ['circle', { cx: 8, cy: 9.5, r: 2, ...solid }],
    path('M10 9.5V4'),
    ['circle', { cx: 16, cy: 14.5, r: 2, ...solid }],
    path('M18 14.5V9'),
  ],
  keyboard: [
    ['rect', { x: 3, y: 5, width: 18, height: 14, rx: 1.5 }],
    path('M9 5v14M15 5v14'),
    ['path', { d: 'M7 5v7M12 5v7M17 5v7', 'stroke-width': 3 }],
  ],
  drums: [
    ['ellipse', { cx: 12, cy: 9, rx: 8, ry: 3 }],
    path('M4 9v7c0 1.7 3.6 3 8 3s8-1.3 8-3V9'),
    path('M4 12.5l5 5.8M20 12.5l-5 5.8'),
    path('M15 3l-3 5M9 3l3 5'),
  ],
  zoomIn: [...magnifier, path('M11 8v6M8 11h6')],
  zoomOut: [...magnifier, path('M8 11h6')],
  newFile: [path('M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z'), path('M14 3v5h5M12 11v6M9 14h6')],
  save: [path('M12 4v11M7.5 10.5L12 15l4.5-4.5'), path('M5 20h14')],
  undo: [path('M9 14L4 9l5-5'), path('M4 9h10.5a5.5 5.5 0 0 1 0 11H11')],
  redo: [path('M15 14l5-5-5-5'), path('M20 9H9.5a5.5 5.5 0 0 0 0 11H13')],
  repeatOpen: [
    ['rect', { x: 4, y: 4, width: 3, height: 16, rx: 0.5, ...solid }],
    path('M11 4v16'),
    ['circle', { cx: 15.5, cy: 9.5, r: 1.4, ...solid }],
    ['circle', { cx: 15.5, cy: 14.5, r: 1.4, ...solid }],
  ],
  repeatClose: [
    ['circle', { cx: 8.5, cy: 9.5, r: 1.4, ...solid }],
    ['circle', { cx: 8.5, cy: 14.5, r: 1.4, ...solid }],
    path('M13 4v16'),
    ['rect', { x: 17, y: 4, width: 3, height: 16, rx: 0.5, ...solid }],
  ],
  wave: [path('M3 12h1.5M6.5 9v6M10 5v14M13.5 8v8M17 10.5v3M20.5 12H21')],
  doubleBar: [path('M9 4v16M15 4v16')],
  ending: [path('M4 20V5h16')],
  marker: [path('M6 21V4'), path('M6 4h11l-2.5 4L17 12H6')],
  settings: [
    ['circle', { cx: 12, cy: 12, r: 3 }],
    path('M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'),
  ],
} satisfies Record<string, Shape[]>;

export type IconName = keyof typeof icons;

function drawing(shapes: readonly Shape[]): JSX.Element[] {
  return shapes.map(([Tag, attrs], i) => <Tag key={i} {...(attrs as Record<string, unknown>)} />);
}

/** A named icon; a name the table lacks gives an empty frame of the same size. */
export function Icon({ name, size = 18 }: { name: IconName | string; size?: number }) {
  const shapes: readonly Shape[] = Object.hasOwn(icons, name) ? icons[name as IconName] : [];
  return (
    <svg
      class="icon"
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      stroke-width={2}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {drawing(shapes)}
    </svg>
  );
}

const TRIANGLE = '16,2.5 23.5,29.5 8.5,29.5';

/** The mark: an accent triangle cut by three stripes of the solid panel colour. */
export function Logo({ size = 18 }: { size?: number }) {
  return (
    <svg class="logo" viewBox="0 0 32 32" width={size} height={size} aria-hidden="true">
      <defs>
        <clipPath id="trune-clip">
          <polygon points={TRIANGLE} />
        </clipPath>
      </defs>
      <polygon points={TRIANGLE} fill="var(--accent)" />
      <g clip-path="url(#trune-clip)" stroke="var(--panel-solid)" stroke-width={2}>
        <line x1={4} y1={25} x2={28} y2={25} />
        <line x1={4} y1={19} x2={28} y2={19} />
        <line x1={4} y1={14} x2={28} y2={14} />
      </g>
    </svg>
  );
}
