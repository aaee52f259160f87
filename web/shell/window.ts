// The window's close request and files dropped on it.
import { invoke, listen } from './bridge';

export interface CloseRequestedEvent {
  preventDefault(): void;
}

/**
 * Called when the user asks to close the window. The window stays unless no handler prevents the
 * close: then the program ends, as closing its only window would.
 */
export function onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<() => void> {
  return listen('close-requested', async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) await invoke('quit_app');
  });
}

export type DragDropEvent =
  | { type: 'enter' | 'over'; position: { x: number; y: number } }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } }
  | { type: 'leave' };

/** Files dragged from outside over the window; a drop carries their paths in the order given. */
export function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<() => void> {
  return listen('drag-drop', (payload) => handler(payload as DragDropEvent));
}
