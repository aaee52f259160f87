// Crash recovery: while there are unsaved changes, a GP7 snapshot of the document and a marker
// are written every 30 s (while keys keep coming, once the document is still); the next start
// offers them back.
import { ui } from '../../frame/uiStore';
import { base64ToBytes, bytesToBase64 } from '../../shell/base64';
import { invoke } from '../../shell/bridge';
import { readFile, mkdir, writeFile } from '../../shell/fs';
import { appLocalDataDir, join } from '../../shell/path';
import { editor } from '../editor';
import { diagLog } from '../io/diagLog';
import { openScoreBytes } from '../io/formats';
import { confirmBox, isDesktop } from './access';
import { adoptBackingTrack } from './backing';
import { openCheckOwed } from './openCheck';
import { documentGp7, madeGp7, onMadeAhead, startSaveAhead } from './saveAhead';
import { asRecord, errorText, readJson, readText, removeKey, writeText } from './storage';
import { testRecoveryPeriodMs } from './testHook';

export const RECOVERY_KEY = 'quillmere.recovery';
export const RECOVERY_DATA_KEY = 'quillmere.recovery.data';
export const RECOVERY_FILE = 'recovery.gp';
export const RECOVERY_PERIOD_MS = 30000;

export interface RecoveryInfo {
  fileName: string;
  filePath: string | null;
  time: number;
}

/** The editor's change count at the last snapshot; -1 when none was written since start or the last clear. */
let recoveryChanges = -1;
// Raised by every clear. A snapshot still being written when the recovery is cleared sees it
// changed and writes no marker, so a saved or replaced document is never offered back.
let generation = 0;
// One snapshot at a time: an older write finishing after a newer one would leave stale bytes
// under a fresh marker.
let writing = false;

// Copies of the desktop program running side by side share the marker and the snapshot file. Only
// the copy that holds the back end's recovery lock writes, offers or clears them, so a second copy
// never offers, or discards, the live work of the first; the lock goes with its process, also in a
// crash. Null until the back end has answered, which it does at start, before any flow can clear.
let owner: boolean | null = null;
let ownerAnswer: Promise<boolean> | null = null;

function ownsRecovery(): Promise<boolean> {
  if (!isDesktop) return Promise.resolve(true);
  ownerAnswer ??= invoke<unknown>('recovery_owner').then(
    (answer) => {
      owner = answer === true;
      if (!owner) diagLog('recovery', 'another running copy keeps the crash recovery: this one writes no snapshots');
      return owner;
    },
    (e) => {
      // A back end that cannot say keeps the recovery working as it would alone.
      diagLog('recovery', `cannot ask for the recovery lock: ${errorText(e)}`);
      return (owner = true);
    },
  );
  return ownerAnswer;
}

/** The snapshot file in the program's local data folder, which is made when missing. */
export async function recoveryPath(): Promise<string> {
  const folder = await appLocalDataDir();
  await mkdir(folder, { recursive: true });
  return join(folder, RECOVERY_FILE);
}

function store(key: string, text: string): void {
  const failure = writeText(key, text);
  if (failure !== null) throw new Error(failure);
}

// an opened score still awaiting its checks is not yet the document to keep
const snapshotDue = () => editor.dirty && editor.changes !== recoveryChanges && !openCheckOwed();

/** Writes a snapshot and its marker when the document has changes not yet written. */
export async function saveRecovery(): Promise<void> {
  if (writing || !snapshotDue()) return;
  const changes = editor.changes;
  const started = generation;
  writing = true;
  try {
    if (!(await ownsRecovery()) || started !== generation) return;
    const bytes = documentGp7();
    if (isDesktop) {
      const path = await recoveryPath();
      if (started !== generation) return;
      await writeFile(path, bytes);
    } else {
      store(RECOVERY_DATA_KEY, bytesToBase64(bytes));
    }
    if (started !== generation) return;
    const { fileName, filePath } = ui();
    const marker: RecoveryInfo = { fileName, filePath, time: Date.now() };
    store(RECOVERY_KEY, JSON.stringify(marker));
    recoveryChanges = changes;
    waitingSince = null;
  } finally {
    writing = false;
  }
}

// When the period's snapshot found the document's bytes not yet made (keys still coming), since
// when; null when no snapshot waits.
let waitingSince: number | null = null;

/**
 * The period's snapshot. Made in one go the file would hold up the keys for as long as a save: it
 * waits for the bytes made ahead once the document is still, and is written when they are. Only a
 * document never still for a whole period more gets its file made in one go.
 */
function periodSnapshot(period: number): Promise<void> {
  if (!snapshotDue()) {
    waitingSince = null;
    return Promise.resolve();
  }
  if (madeGp7() || (waitingSince !== null && Date.now() - waitingSince >= period)) return saveRecovery();
  waitingSince ??= Date.now();
  return Promise.resolve();
}

export async function readRecovery(): Promise<Uint8Array> {
  if (isDesktop) return readFile(await recoveryPath());
  return base64ToBytes(readText(RECOVERY_DATA_KEY) ?? '');
}

/** Forgets the snapshot. The desktop file stays: without its marker it is never offered. */
export function clearRecovery(): void {
  recoveryChanges = -1;
  waitingSince = null;
  generation += 1;
  if (isDesktop && owner === false) return; // another running copy's
  removeKey(RECOVERY_KEY);
  removeKey(RECOVERY_DATA_KEY);
}

/**
 * Starts the periodic snapshot; the first comes one period after the start. The bytes it writes,
 * which a save writes too, are made ahead while the document is still.
 */
export function startRecoveryTimer(): () => void {
  const period = testRecoveryPeriodMs() ?? RECOVERY_PERIOD_MS;
  void ownsRecovery(); // known before the first save or open clears the marker
  const timer = setInterval(() => void periodSnapshot(period).catch(() => {}), period);
  const stopAhead = startSaveAhead();
  const stopWaiting = onMadeAhead(() => {
    if (waitingSince !== null) void saveRecovery().catch(() => {});
  });
  return () => {
    clearInterval(timer);
    stopAhead();
    stopWaiting();
    waitingSince = null;
  };
}

/** How long ago a marker was written, for the question. */
export function recoveryAge(time: number, now = Date.now()): string {
  const minutes = Math.floor((now - time) / 60000 + 0.5);
  if (minutes < 1) return 'less than a minute ago';
  if (minutes < 60) return `${minutes} min ago`;
  return new Date(time).toLocaleString();
}

function readMarker(): RecoveryInfo | null {
  const r = asRecord(readJson(RECOVERY_KEY));
  if (!r) return null;
  return {
    fileName: typeof r.fileName === 'string' ? r.fileName : '',
    filePath: typeof r.filePath === 'string' ? r.filePath : null,
    time: typeof r.time === 'number' && Number.isFinite(r.time) ? r.time : Date.now(),
  };
}

/** Asks to restore the snapshot of a run that ended with unsaved changes; true when restored. */
export async function offerRecovery(): Promise<boolean> {
  if (!(await ownsRecovery())) return false;
  const marker = readMarker();
  if (!marker) return false;
  const question =
    `Quillmere was closed with unsaved changes to “${marker.fileName || 'Untitled'}” ` +
    `(saved ${recoveryAge(marker.time)}). Restore them?`;
  if (!(await confirmBox(question, 'Restore', 'Discard'))) {
    clearRecovery();
    return false;
  }
  try {
    const bytes = await readRecovery();
    if (bytes.length === 0) throw new Error('the snapshot is empty');
    const score = openScoreBytes(RECOVERY_FILE, bytes);
    adoptBackingTrack(score);
    editor.load(score);
  } catch {
    clearRecovery();
    return false;
  }
  editor.markDirty();
  ui().setFile(marker.fileName, marker.filePath);
  ui().setStart(false);
  ui().say('Unsaved changes restored. Save them to keep them.');
  return true;
}
