// The editor with every part of the front end, and the showcase of themes, which runs editors.
import './parts';
// after every other sheet: the theme's rules win over the base rules they meet
import './frame/themed.css';

import { editor } from './document/editor';
import { paceRedraws } from './frame/pacedRendering';
import { uiStore } from './frame/uiStore';

export { mountPage } from './frame/mount';

// keys that come faster than the page can draw keep most of its time
paceRedraws(uiStore, editor);
