// Hands addresses and the program's own files to the desktop's default programs.
import { shellCall } from './bridge';

/** http, https, mailto and tel addresses only. */
export async function openUrl(url: string): Promise<void> {
  await shellCall('opener', 'openUrl', { url });
}

/** Only files inside the program's resource folder. */
export async function openPath(path: string): Promise<void> {
  await shellCall('opener', 'openPath', { path });
}
