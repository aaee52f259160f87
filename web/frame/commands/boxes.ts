// The message boxes that commands ask. Until the document's file access registers its own (native
// boxes on the desktop), the page's confirmation and alert boxes stand in; both are the browser's
// forms anyway.

export interface MessageBoxes {
  /** True when the user confirmed. The browser's box ignores the labels. */
  confirmBox(text: string, ok?: string, cancel?: string): Promise<boolean>;
  /** Settles once the box is dismissed. */
  errorBox(text: string): Promise<void>;
}

export const boxes: MessageBoxes = {
  confirmBox: async (text) => window.confirm(text),
  errorBox: async (text) => window.alert(text),
};

/** Registers other boxes; later registrations replace earlier ones. */
export function provideBoxes(part: Partial<MessageBoxes>): void {
  Object.assign(boxes, part);
}
