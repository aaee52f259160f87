import '@fontsource/ibm-plex-sans/400.css';
import '@fontsource/ibm-plex-sans/500.css';
import '@fontsource/ibm-plex-sans/600.css';
import '@fontsource/ibm-plex-mono/500.css';
import '@fontsource/syne/800.css';
import { choosePageMode, pageAddress } from './frame/address';
// The receiver of the desktop program's events exists before the page has loaded, as the program
// and its tests expect; it connects nothing by itself.
import './shell/bridge';

const root = document.getElementById('root')!;
const mode = choosePageMode(pageAddress);
// The page's one style sheet holds every rule (see the build settings), so the preview, which
// loads only its drawing, looks as the editor's own parts would draw it.
if (mode.kind === 'preview') void import('./previewPage').then((p) => p.mountPreview(root, mode.id, mode.tint));
else void import('./editorPage').then((p) => p.mountPage(root));
