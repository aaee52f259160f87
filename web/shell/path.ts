// The program's folders and path joining, as the desktop program knows them.
import { shellCall } from './bridge';

type Folder = 'appConfig' | 'appData' | 'appLocalData' | 'appCache' | 'appLog' | 'resource';

const folder = (directory: Folder) => shellCall<string>('path', 'resolveDirectory', { directory });

export const appConfigDir = () => folder('appConfig');
export const appDataDir = () => folder('appData');
/** Where the program keeps its own files, such as the recovery snapshot. */
export const appLocalDataDir = () => folder('appLocalData');
export const appCacheDir = () => folder('appCache');
export const appLogDir = () => folder('appLog');
/** Where the licence texts live. */
export const resourceDir = () => folder('resource');

/** The parts joined and normalised; a later absolute part starts afresh. */
export function join(...paths: string[]): Promise<string> {
  return shellCall('path', 'join', { paths });
}

/** A file of the resource folder by its name. */
export async function resolveResource(name: string): Promise<string> {
  return join(await resourceDir(), name);
}
