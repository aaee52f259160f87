// The editor with every part of the front end, and the showcase of themes, which runs editors.
import './parts';
// after every other sheet: the theme's rules win over the base rules they meet
import './frame/themed.css';

export { mountPage } from './frame/mount';
