// The GP7 writer's zip container, written with fflate. The engine's own writer deflates in plain
// JavaScript and takes about half the time of a save; fflate makes the same standard zip (the same
// entries, in the same order, deflated) several times faster.
import { zipSync, type Zippable } from 'fflate';

/** An entry as the engine's zip writer is given it. */
export interface ZipEntryLike {
  fullName: string;
  data: Uint8Array;
}

/** The engine's zip writer, as far as it is replaced here. */
export interface ZipWriterLike {
  _data: { write(bytes: Uint8Array, offset: number, count: number): void };
  writeEntry(entry: ZipEntryLike): void;
  end(): void;
}

/**
 * The zip file of the entries, in their order; a folder entry (a name ending in "/") is stored.
 * With `added`, that entry comes last and every entry is deflated, folders too: the file is the
 * one the program wrote when it unzipped the writer's file to add an entry and zipped it again.
 */
export function zipEntries(entries: readonly ZipEntryLike[], added?: ZipEntryLike): Uint8Array {
  const files: Zippable = {};
  if (added) {
    for (const e of [...entries, added]) files[e.fullName] = e.data;
    return zipSync(files);
  }
  for (const e of entries) files[e.fullName] = [e.data, { level: e.fullName.endsWith('/') ? 0 : 6 }];
  return zipSync(files);
}

/** The entries of one zip, for `zipEntries`: what a write hands on when it is zipped elsewhere. */
export interface ZipRequest {
  entries: ZipEntryLike[];
  added?: ZipEntryLike;
}

export const zipRequest = (request: ZipRequest): Uint8Array => zipEntries(request.entries, request.added);

const collected = new WeakMap<object, ZipEntryLike[]>();
let zipping = true;
let added: { entry: ZipEntryLike; taken: boolean } | undefined;
let handedOn: ZipRequest[] | null = null;

/**
 * Runs `write` (one GP7 write) with `entry` added at the end of its zip. `taken` is false where the
 * write did not go through `zipEntries` (the engine's own zip writer), which leaves the entry out.
 */
export function withEntryAdded<T>(entry: ZipEntryLike, write: () => T): { result: T; taken: boolean } {
  const before = added;
  const mine = { entry, taken: false };
  added = mine;
  try {
    const result = write();
    return { result, taken: mine.taken };
  } finally {
    added = before;
  }
}

/**
 * Runs `write` with the zip left out: a writer that ends writes nothing. The entries are made as
 * for a save, so a score the writer cannot get through still fails; only their deflating, which
 * nothing in a score can make fail, is saved.
 */
export function withoutZip<T>(write: () => T): T {
  const before = zipping;
  zipping = false;
  try {
    return write();
  } finally {
    zipping = before;
  }
}

/**
 * Runs `write` (one GP7 write) with its zip left to the caller: the writer writes nothing and the
 * entries it would have zipped, with an entry added to it, are returned instead. Null where the
 * write did not go through `zipEntries` (the engine's own zip writer), whose result then stands.
 */
export function withZipHandedOn<T>(write: () => T): { result: T; request: ZipRequest | null } {
  const before = handedOn;
  const mine: ZipRequest[] = [];
  handedOn = mine;
  try {
    const result = write();
    return { result, request: mine[0] ?? null };
  } finally {
    handedOn = before;
  }
}

/** Makes the writer class collect its entries and write them through fflate when it ends. */
export function useFflateZip(writer: { prototype: ZipWriterLike }): void {
  writer.prototype.writeEntry = function (this: ZipWriterLike, entry: ZipEntryLike) {
    const entries = collected.get(this) ?? [];
    entries.push(entry);
    collected.set(this, entries);
  };
  writer.prototype.end = function (this: ZipWriterLike) {
    const entries = collected.get(this) ?? [];
    collected.delete(this);
    if (!zipping) return;
    const extra = added && !added.taken ? added : undefined;
    if (extra) extra.taken = true;
    const request: ZipRequest = { entries: entries.map((e) => ({ fullName: e.fullName, data: e.data })) };
    if (extra) request.added = extra.entry;
    if (handedOn) {
      handedOn.push(request);
      return;
    }
    const bytes = zipRequest(request);
    this._data.write(bytes, 0, bytes.length);
  };
}
