// Native dialogs of the desktop program: open, save and message boxes.
import { shellCall } from './bridge';

export interface DialogFilter {
  name: string;
  /** Without the dot; "*" for every file. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A folder to start in, a file name to suggest, or a path holding both. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  /** Labels in the order shown; one "OK" button when left out. */
  buttons?: string[];
}

/** The chosen path (a list with `multiple`), or null when the dialog was cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shellCall('dialog', 'open', { ...options });
}

/** The chosen path, or null when the dialog was cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return shellCall('dialog', 'save', { ...options });
}

/** The label of the button clicked, or null when the box was closed another way. */
export function message(text: string, options: MessageOptions = {}): Promise<string | null> {
  return shellCall('dialog', 'message', { message: text, ...options });
}
