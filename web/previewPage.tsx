// A theme card's still preview: the drawing and the theme, without the editor's parts, so that
// the preferences' ten frames start no notation engine and no desktop connection.
import { render } from 'preact';
import { ThemePreview } from './frame/themePages';

export function mountPreview(root: HTMLElement, id: string, tint: string | null): void {
  render(<ThemePreview id={id} tint={tint} />, root);
}
