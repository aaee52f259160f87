import { describe, expect, it } from 'vitest';
import { splitSvg } from './svgPatch';

const open = '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="10px" height="20px" class="at-surface-svg">';

describe('the SVG text cut into its top-level elements', () => {
  it.each([
    ['self-closing and paired elements, white space between', `${open}\n<rect x="1" />\n<path d="M1 2"/><text x="1">a &lt; b</text>\n</svg>`, ['<rect x="1" />', '<path d="M1 2"/>', '<text x="1">a &lt; b</text>']],
    ['nested groups stay one element', `${open}<g class="b1"><g transform="translate(1 2)" class="at" ><text style="stroke:none">x</text></g><rect /></g><rect /></svg>`, ['<g class="b1"><g transform="translate(1 2)" class="at" ><text style="stroke:none">x</text></g><rect /></g>', '<rect />']],
    ['quoted ">" and quotes of the other kind in attribute values', `${open}<text style='font: "A>B"; x'>y</text></svg>`, [`<text style='font: "A>B"; x'>y</text>`]],
    ['an empty drawing', `${open}\n</svg>`, []],
  ])('%s', (_, body, parts) => {
    expect(splitSvg(body)).toEqual({ open, parts });
  });

  it.each([
    ['not an svg', '<div></div>'],
    ['text between elements', `${open}<rect />x<rect /></svg>`],
    ['an element left open', `${open}<g><rect /></svg>`],
    ['no closing tag', `${open}<rect />`],
    ['anything after the drawing', `${open}<rect /></svg><rect />`],
  ])('%s is refused', (_, body) => {
    expect(splitSvg(body)).toBeNull();
  });
});
