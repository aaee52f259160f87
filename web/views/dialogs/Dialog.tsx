// The frame of every modal box: a backdrop over the window, a form with a heading, the body and
// the action row. Which dialog is open lives in the interface store, so closing is `openDialog(null)`.

import type { ComponentChildren, JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { ui } from '../../frame/uiStore';
import './dialogs.css';

export interface DialogProps {
  title: string;
  children?: ComponentChildren;
  /** The OK action; without it the box has a single "Close" button. */
  onOk?: () => void;
  okLabel?: string;
  /** OK shown but refused, for a dialog whose subject has gone. */
  okDisabled?: boolean;
  wide?: boolean;
}

export const closeDialog = (): void => ui().openDialog(null);

/** Keys typed in a dialog never reach the editor's own key handling. */
function keyInside(e: JSX.TargetedKeyboardEvent<HTMLFormElement>): void {
  e.stopPropagation();
  if (e.key === 'Escape') {
    e.preventDefault();
    closeDialog();
  }
}

/** The first field that asks for the focus (`autofocus`), else the OK button. */
function focusFirst(form: HTMLFormElement): void {
  const target =
    form.querySelector<HTMLElement>('.modal-body [autofocus]') ?? form.querySelector<HTMLElement>('.modal-actions .primary');
  target?.focus();
}

export function Dialog({ title, children, onOk, okLabel = 'OK', okDisabled = false, wide = false }: DialogProps) {
  const form = useRef<HTMLFormElement>(null);
  useLayoutEffect(() => {
    if (form.current) focusFirst(form.current);
  }, []);

  const submit = (e: Event) => {
    e.preventDefault();
    if (okDisabled) return;
    onOk?.(); // an OK action that throws leaves the dialog open
    closeDialog();
  };

  return (
    <div class="modal-back" onMouseDown={closeDialog}>
      <form
        ref={form}
        class={wide ? 'modal wide' : 'modal'}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={keyInside}
        onSubmit={submit}
      >
        <h2>{title}</h2>
        <div class="modal-body">{children}</div>
        <div class="modal-actions">
          <button type="button" onClick={closeDialog}>
            {onOk ? 'Cancel' : 'Close'}
          </button>
          {onOk && (
            <button type="submit" class="primary" disabled={okDisabled}>
              {okLabel}
            </button>
          )}
        </div>
      </form>
    </div>
  );
}
