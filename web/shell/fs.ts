// File access through the desktop program. Every path must be absolute; the program's own web data
// folder is out of reach. Failures reject with the system's text ("No such file or directory").
import { base64ToBytes, bytesToBase64 } from './base64';
import { shellCall } from './bridge';

export interface DirEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await shellCall<string>('fs', 'readFile', { path }));
}

export function readTextFile(path: string): Promise<string> {
  return shellCall('fs', 'readTextFile', { path });
}

/** Creates or replaces the file whole; a failed write leaves the old file untouched. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await shellCall('fs', 'writeFile', { path, data: bytesToBase64(data) });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await shellCall('fs', 'mkdir', { path, recursive: options.recursive ?? false });
}

export function exists(path: string): Promise<boolean> {
  return shellCall('fs', 'exists', { path });
}

/** The folder's entries in name order. */
export function readDir(path: string): Promise<DirEntry[]> {
  return shellCall('fs', 'readDir', { path });
}
