import '@fontsource/ibm-plex-sans/400.css';
import '@fontsource/ibm-plex-sans/500.css';
import '@fontsource/ibm-plex-sans/600.css';
import '@fontsource/ibm-plex-mono/500.css';
import '@fontsource/syne/800.css';
import './parts';
// after every other sheet: the theme's rules win over the base rules they meet
import './frame/themed.css';
import { mountPage } from './frame/mount';

mountPage(document.getElementById('root')!);
