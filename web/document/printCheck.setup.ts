// Every unit test fails where a print kept by the undo history or the layout was stale.
import { afterEach, expect } from 'vitest';
import { printFaults } from './changeLog';

afterEach(() => {
  expect(printFaults.splice(0), 'bars changed that the change log did not name').toEqual([]);
});
