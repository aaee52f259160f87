import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../frame/fakeStorage';
import type { Channel } from '../shell/bridge';

// Every test gets the module afresh (its store, users and clock are page-wide state), with the
// editor, interface store and fake back end that belong to that fresh copy.
async function fresh(stored: Record<string, string> = {}, answers: Record<string, unknown> = {}) {
  vi.resetModules();
  vi.stubGlobal('localStorage', fakeStorage(stored));
  const testkit = await import('./testkit');
  const back = testkit.fakeBackEnd(answers);
  const input = await import('./guitarInput');
  const { editor } = await import('../document/editor');
  const { uiStore } = await import('../frame/uiStore');
  const factories = await import('../document/factories');
  /** The channel of the n-th `input_start`, for delivering events as the back end does. */
  const channel = (n = 0) => back.calls.filter(([c]) => c === 'input_start')[n][1]!.onEvent as Channel<unknown>;
  return { input, back, editor, uiStore, factories, settle: testkit.settle, channel };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const note = (id: number, midi: number | null = 45) =>
  ({ kind: 'note', id, t: 1000 + id, midi, cents: 0, power: false, clarity: 0.9, strength: 8, level: -20 }) as const;

describe('stored preferences', () => {
  it.each([
    ['nothing stored', {}, {}],
    ['only the monitor switch', { 'quillmere.input': '{"monitor":true}' }, { monitor: true }],
    ['text that is not JSON', { 'quillmere.input': '{monitor' }, {}],
    ['a list instead of a record', { 'quillmere.input': '[1,2]' }, {}],
    ['a highest fret below 1', { 'quillmere.input': '{"maxFret":0,"rests":false}' }, { rests: false }],
    ['a text where a number belongs', { 'quillmere.input': '{"gateDb":"-40","pickDb":4}' }, { pickDb: 4 }],
    ['a count-in that is not finite', { 'quillmere.input': '{"countIn":1e999}' }, {}],
    ['a count-in past 16 and a negative channel', { 'quillmere.input': '{"countIn":17,"channel":-1}' }, {}],
    ['an unknown power mode and tone', { 'quillmere.input': '{"power":"maybe","monitorTone":"fuzz","dead":"ignore"}' }, { dead: 'ignore' }],
    ['a device that is not text', { 'quillmere.input': '{"device":5,"monitorOutput":"hw:1"}' }, { monitorOutput: 'hw:1' }],
  ])('%s', async (_, stored, expected) => {
    const { input } = await fresh(stored);
    expect(input.guitarInput().prefs).toEqual({ ...input.defaultInputPrefs, ...expected });
  });

  it('takes a stored latency map whole, without entries that are not a number of ms', async () => {
    const { input } = await fresh({ 'quillmere.input': '{"latency":{"builtin":40,"system":"x","port":-3,"__proto__":9}}' });
    expect(input.guitarInput().prefs.latency).toEqual({ builtin: 40 });
    expect(Object.getPrototypeOf(input.guitarInput().prefs.latency)).toBe(Object.prototype);
  });

  it('keeps stored keys it does not know and writes them back with the next change', async () => {
    const { input } = await fresh({ 'quillmere.input': '{"future":[1],"__proto__":{"polluted":true}}' });
    input.setInputPrefs({ gateDb: -40 });
    const written = JSON.parse(localStorage.getItem('quillmere.input')!);
    expect(written).toMatchObject({ future: [1], gateDb: -40, maxFret: 22 });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('keeps a change in memory when storage refuses it', async () => {
    const { input } = await fresh();
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    input.setInputPrefs({ countIn: 2 });
    expect(input.guitarInput().prefs.countIn).toBe(2);
  });

  it('rounds a calibrated latency for the current output, never below 0', async () => {
    const { input, uiStore } = await fresh();
    expect(input.outputLatency()).toBe(0);
    input.setOutputLatency(12.6);
    expect(input.guitarInput().prefs.latency).toEqual({ builtin: 13 });
    uiStore.getState().setPlayer({ output: 'system' });
    input.setOutputLatency(-5);
    expect(input.guitarInput().prefs.latency).toEqual({ builtin: 13, system: 0 });
    expect(input.outputLatency()).toBe(0);
  });
});

describe('running the input for its users', () => {
  it('fails every start in a browser with the fixed text and sends nothing', async () => {
    const { input, back } = await fresh();
    const shell = await import('./midiRoute');
    shell.routeShell.desktop = false;
    expect(await input.acquireInput('dialog')).toBe(false);
    expect(input.guitarInput().error).toBe('Recording from a guitar needs the desktop app.');
    expect(await input.listAudioInputs()).toEqual([]);
    expect(back.calls).toEqual([]);
  });

  it('starts with the preferences and the cursor track, then sends the monitor state', async () => {
    const { input, back, channel } = await fresh({ 'quillmere.input': '{"device":"ALSA:hw","channel":1,"monitor":true}' });
    expect(await input.acquireInput('take')).toBe(true);
    expect(back.names()).toEqual(['input_start', 'monitor_set']);
    const args = back.calls[0][1]!;
    expect(args).toMatchObject({ device: 'ALSA:hw', channel: 1, lowLatency: true });
    expect(JSON.stringify(args.settings)).toBe(
      '{"lowMidi":40,"highMidi":86,"gateDb":-50,"power":"auto","pickDb":3,"retriggerDb":6,"clarity":0.7,"dead":"write","deadDb":12}',
    );
    expect(JSON.stringify(args.onEvent)).toMatch(/^"__CHANNEL__:\d+"$/);
    expect(back.calls[1][1]).toEqual({ enabled: true, output: null, volumeDb: 0, tone: 'clean' });
    expect(input.guitarInput()).toMatchObject({ listening: true, error: null });
    channel().onmessage({ kind: 'started', device: 'Fed input', sampleRate: 48000, channels: 2 });
    expect(input.guitarInput().deviceName).toBe('Fed input');
  });

  it('keeps the input for a second user and stops it once, after the last', async () => {
    const { input, back, channel } = await fresh();
    await input.acquireInput('dialog');
    await input.acquireInput('take');
    channel().onmessage({ kind: 'level', db: -12, hz: 110 });
    input.releaseInput('dialog');
    expect(back.names()).not.toContain('input_stop');
    input.releaseInput('take');
    input.releaseInput('take');
    expect(back.names().filter((c) => c === 'input_stop')).toHaveLength(1);
    expect(input.guitarInput()).toMatchObject({ listening: false, db: -120, hz: 0 });
  });

  it('forgets a user whose start failed, so a later user stops the input it started', async () => {
    let fail = true;
    const { input, back } = await fresh({}, {});
    const shell = await import('./midiRoute');
    const invoke = shell.routeShell.invoke;
    shell.routeShell.invoke = (cmd, args) => (cmd === 'input_start' && fail ? Promise.reject('The audio input is not connected') : invoke(cmd, args));
    expect(await input.acquireInput('take')).toBe(false);
    expect(input.guitarInput()).toMatchObject({ listening: false, error: 'The audio input is not connected' });
    expect(input.inputUserList()).toEqual([]);
    fail = false;
    expect(await input.acquireInput('dialog')).toBe(true);
    expect(input.guitarInput().error).toBeNull();
    input.releaseInput('dialog');
    expect(back.names().at(-1)).toBe('input_stop');
  });

  it('shows a monitor failure and keeps listening', async () => {
    const { input, uiStore, settle } = await fresh({}, { monitor_set: new Error('no output device') });
    await input.acquireInput('dialog');
    await settle();
    expect(uiStore.getState().message).toBe('Cannot play the guitar: no output device');
    expect(input.guitarInput().listening).toBe(true);
  });

  it('asks the monitor delay only while listening', async () => {
    const { input } = await fresh({}, { monitor_latency: 16.5 });
    expect(await input.monitorLatency()).toBe(0);
    await input.acquireInput('dialog');
    expect(await input.monitorLatency()).toBe(16.5);
  });
});

describe('preferences reaching the back end', () => {
  it.each([
    ['a detection key while not listening: stored, nothing sent', false, { gateDb: -40 }, []],
    ['a device and channel while listening: stop, start, monitor', true, { device: 'ALSA:x', channel: 0 }, ['input_stop', 'input_start', 'monitor_set']],
    ['the monitor volume while listening: only the monitor', true, { monitorDb: -6 }, ['monitor_set']],
    ['a latency while listening: nothing, the settings are the same', true, { latency: { builtin: 30 } }, []],
    ['a detection key while listening: new settings', true, { pickDb: 5 }, ['input_settings']],
    ['a device key and a detection key: one restart', true, { monitor: true, clarity: 0.5 }, ['input_stop', 'input_start', 'monitor_set']],
  ])('%s', async (_, listening, partial, expected) => {
    const { input, back, settle } = await fresh();
    if (listening) await input.acquireInput('dialog');
    back.calls.length = 0;
    input.setInputPrefs(partial);
    await settle();
    expect(back.names()).toEqual(expected);
    expect(JSON.parse(localStorage.getItem('quillmere.input')!)).toMatchObject(partial);
    if ((expected as string[]).includes('input_start')) expect(back.calls[1][1]).toMatchObject({ settings: input.inputSettings() });
  });

  it('sends new settings only when the cursor moves to a track of other strings', async () => {
    const { input, back, editor, factories } = await fresh();
    const score = factories.newScore();
    score.tracks.push(factories.newScore().tracks[0]);
    const bass = factories.newScore().tracks[0];
    bass.staves[0].stringTuning.tunings = [43, 38, 33, 28];
    score.tracks.push(bass);
    const drums = factories.newScore().tracks[0];
    drums.staves[0].isPercussion = true;
    drums.staves[0].stringTuning.tunings = [];
    score.tracks.push(drums);
    editor.load(score);
    await input.acquireInput('dialog');
    back.calls.length = 0;
    editor.setCursor({ ...editor.cursor, track: 1 });
    expect(back.names()).toEqual([]);
    editor.setCursor({ ...editor.cursor, track: 2 });
    editor.setCursor({ ...editor.cursor, bar: 1 });
    expect(back.calls).toEqual([['input_settings', { settings: expect.objectContaining({ lowMidi: 28, highMidi: 65 }) }]]);
    editor.setCursor({ ...editor.cursor, track: 3 });
    expect(back.calls[1][1]!.settings).toMatchObject({ lowMidi: 40, highMidi: 88 });
  });

  it('lays the detection check overrides over the preferences, never the highest fret', async () => {
    const { input, back } = await fresh();
    await input.acquireInput('check');
    back.calls.length = 0;
    input.overrideInputSettings({ pickDb: 9, clarity: 0.5 });
    expect(back.calls[0][1]!.settings).toMatchObject({ pickDb: 9, clarity: 0.5, highMidi: 86 });
    input.overrideInputSettings(null);
    expect(back.calls[1][1]!.settings).toMatchObject({ pickDb: 3, clarity: 0.7 });
  });
});

describe('input events', () => {
  it('keeps the 40 newest heard notes with their verdicts', async () => {
    const { input } = await fresh();
    const events = [
      note(1, null),
      { kind: 'rejected', t: 5, reason: 'weak', midi: 52, clarity: null, strength: 1, level: -40 } as const,
      ...Array.from({ length: 40 }, (_, i) => note(i + 2)),
    ];
    for (const e of events.slice(0, 2)) input.handleInputEvent(e);
    expect(input.guitarInput().heard.map((h) => h.verdict)).toEqual(['weak', 'dead']);
    expect(input.guitarInput().heard[0]).toEqual({ t: 5, midi: 52, power: false, clarity: 0, strength: 1, level: -40, verdict: 'weak' });
    for (const e of events.slice(2)) input.handleInputEvent(e);
    expect(input.guitarInput().heard).toHaveLength(40);
    expect(input.guitarInput().heard[0].t).toBe(1041);
    expect(input.guitarInput().heard.at(-1)!.t).toBe(1002);
  });

  it('passes off and ended to every listener in order without changing the store', async () => {
    const { input } = await fresh();
    const seen: string[] = [];
    input.onInputEvent((e) => seen.push(`a:${e.kind}`));
    const remove = input.onInputEvent((e) => seen.push(`b:${e.kind}`));
    input.onInputEvent(() => {
      throw new Error('a broken listener');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const before = input.guitarInput();
    input.handleInputEvent({ kind: 'off', id: 1, t: 3 });
    remove();
    input.handleInputEvent({ kind: 'ended' });
    expect(input.guitarInput()).toBe(before);
    expect(seen).toEqual(['a:off', 'b:off', 'a:ended']);
  });

  it('stops the failed session on the back end, and a later release sends nothing more', async () => {
    const { input, back, uiStore, channel } = await fresh();
    await input.acquireInput('take');
    const events = channel();
    back.calls.length = 0;
    events.onmessage({ kind: 'error', message: 'The audio input was disconnected' });
    expect(input.guitarInput()).toMatchObject({ listening: false, error: 'The audio input was disconnected' });
    expect(uiStore.getState().message).toBe('Guitar input stopped: The audio input was disconnected');
    expect(back.names()).toEqual(['input_stop']);
    input.releaseInput('take');
    expect(back.names()).toEqual(['input_stop']);
  });

  it('ignores the error of a session that a restart has replaced', async () => {
    const { input, back, channel } = await fresh();
    await input.acquireInput('dialog');
    await input.restartInput();
    const old = channel(0);
    back.calls.length = 0;
    old.onmessage({ kind: 'error', message: 'old stream failed' });
    expect(input.guitarInput()).toMatchObject({ listening: true, error: null });
    expect(back.calls).toEqual([]);
  });

  it('tells notes of a rebuilt analyzer and of a new start apart by their generation', async () => {
    const { input, channel } = await fresh();
    const keys: string[] = [];
    input.onInputEvent((e, generation) => {
      if (e.kind === 'note' || e.kind === 'off') keys.push(`${generation}:${e.id}`);
    });
    await input.acquireInput('take');
    channel(0).onmessage(note(1));
    channel(0).onmessage(note(2));
    channel(0).onmessage({ kind: 'off', id: 2, t: 9 });
    // new settings: the analyzer counts from 1 again
    channel(0).onmessage(note(1));
    channel(0).onmessage({ kind: 'off', id: 1, t: 9 });
    await input.restartInput();
    channel(1).onmessage(note(1));
    // the earlier start's last event still counts as that start's
    channel(0).onmessage({ kind: 'off', id: 1, t: 9 });
    const [a, , , b, , c, d] = keys;
    expect(new Set([a, b, c]).size).toBe(3);
    expect(keys[2]).toBe(keys[1]);
    expect(keys[4]).toBe(b);
    expect(d).toBe(b);
  });
});

describe('the clock offset', () => {
  it('is the median of five samples, so one far-off sample does not move it', async () => {
    const { input } = await fresh();
    const walls = [1000, 1000, 9000, 1001, 1000];
    vi.spyOn(Date, 'now').mockImplementation(() => walls.shift()!);
    vi.spyOn(performance, 'now').mockReturnValue(400);
    input.syncInputClock();
    expect(input.inputClockOffset()).toBe(600);
    expect(input.toPageTime(5600)).toBe(5000);
  });
});
