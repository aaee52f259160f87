import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeStorage } from '../frame/fakeStorage';
import type { Channel } from '../shell/bridge';
import type { CheckAttack } from './detectionCheck';

const logged: string[] = [];

// A fresh page for each test: the check, the input bridge and a fake back end.
async function fresh(answers: Record<string, unknown> = {}) {
  vi.resetModules();
  logged.length = 0;
  vi.doMock('../document/io/diagLog', async (load) => ({
    ...(await load<object>()),
    diagLog: (category: string, text: string) => logged.push(`${category}: ${text}`),
  }));
  vi.stubGlobal('localStorage', fakeStorage({}));
  const testkit = await import('./testkit');
  const back = testkit.fakeBackEnd(answers);
  const input = await import('./guitarInput');
  const check = await import('./detectionCheck');
  const channel = () => back.calls.filter(([c]) => c === 'input_start').at(-1)![1]!.onEvent as Channel<unknown>;
  const send = (event: object) => (channel() as unknown as { onmessage: (m: unknown) => void }).onmessage(event);
  /** The settings of the last `input_settings`. */
  const lastSettings = () => back.calls.filter(([c]) => c === 'input_settings').at(-1)?.[1]?.settings as Record<string, unknown>;
  return { input, check, back, send, lastSettings, settle: testkit.settle };
}

afterEach(() => {
  vi.useRealTimers();
  vi.doUnmock('../document/io/diagLog');
  vi.unstubAllGlobals();
});

const at = (t: number, level: number, strength: number, midi: number | null = 45, clarity = 0.9): CheckAttack => ({
  t,
  level,
  strength,
  midi,
  clarity,
});

describe('telling picks from ringing', () => {
  it.each([
    ['the same pitch class an octave up', at(0, -20, 9.6, 40), at(300, -20, 9.6, 52), 'ringing'],
    ['more than 10 dB weaker', at(0, -20, 14, 40), at(300, -20, 3.5, 45), 'ringing'],
    ['weaker by less than 10 dB', at(0, -20, 9.6, 40), at(300, -20, 1.6, 45), 'picks'],
    ['below 1.5 dB of attack', at(0, -20, 9.6, 40), at(300, -20, 1.4, 45), 'ringing'],
    ['the same note 1500 ms later', at(0, -20, 9.6, 40), at(1500, -20, 9.6, 40), 'picks'],
    ['31 dB below the top', at(0, -20, 9.6, 40), at(3000, -51, 9.6, 45), 'quiet'],
  ] as const)('%s', async (_, first, second, kind) => {
    const { check } = await fresh();
    // a third pick far later keeps the top at -20 dB
    const c = check.classifyAttacks([second, first, at(10000, -20, 9.6, 47)]);
    expect(c.picks[0]).toBe(first);
    expect(c[kind]).toContain(second);
  });

  it('takes the lower of two levels as the top (no interpolation)', async () => {
    const { check } = await fresh();
    expect(check.classifyAttacks([at(0, -30, 5), at(2000, -10, 5)]).top).toBe(-30);
    expect(check.percentile([], 0.5)).toBeNaN();
  });
});

describe('settings from the picked notes', () => {
  // picks 2 s apart, so none is the ringing of the one before
  const picks = (levels: number[], clarity = 0.9, strength = 9) => levels.map((level, i) => at(i * 2000, level, strength, 40 + i, clarity));

  it.each([
    ['quiet -70, top -20', picks([-20, -20, -20]), -70, { gateDb: -55 }, []],
    ['quiet -30, top -20: the strings rang', picks([-20, -20, -20]), -30, { gateDb: -55 }, ['The strings rang during the quiet step (-30 dB)']],
    ['top -15, quiet -80', picks([-15, -15, -15]), -80, { gateDb: -50 }, []],
    ['a noisy input', picks([-5, -5, -5]), -38, { gateDb: -30 }, ['The input is noisy (-38 dB with muted strings)']],
    ['quiet notes', picks([-50, -50, -50]), -80, { gateDb: -72 }, ['Your notes are quiet (-50 dB)']],
  ])('%s', async (_, attacks, quiet, settings, warnings) => {
    const { check } = await fresh();
    const r = check.evaluateNotes(attacks, quiet);
    // no ringing at all: attack 2.5 + 0.5, same note max(3 + 1, 2.5 + 1.5)
    expect(r.settings).toEqual({ pickDb: 3, retriggerDb: 4, clarity: 0.8, ...settings });
    expect(r.warnings.map((w) => w.slice(0, w.indexOf(')') + 1))).toEqual(warnings);
  });

  it.each([
    ['notes hardly heard', picks([-61, -62, -65]), 'Your notes were hardly heard (the loudest at -62 dB): the detection settings were left as they were. Turn the guitar\'s volume knob and the interface\'s input gain up, then check again.'],
    ['two picks', picks([-20, -20]), 'Only 2 notes were heard: the detection settings were left as they were. Check the level meter and try again.'],
    ['nothing at all', [], 'Only 0 notes were heard: the detection settings were left as they were. Check the level meter and try again.'],
  ])('%s: nothing set', async (_, attacks, warning) => {
    const { check } = await fresh();
    const r = check.evaluateNotes(attacks);
    expect(r).toMatchObject({ settings: null, noteLevel: null, warnings: [warning] });
  });

  it('sets the attacks from the ringing and the clarity from the 10th percentile', async () => {
    const { check } = await fresh();
    // each pick followed 300 ms later by its own octave ringing at 1.2 dB of attack
    const attacks = [0, 1, 2, 3].flatMap((i) => [at(i * 2000, -20, 9, 40 + i, 0.5), at(i * 2000 + 300, -20, 1.2, 52 + i)]);
    const r = check.evaluateNotes(attacks, -80);
    expect(r.settings).toEqual({ gateDb: -55, pickDb: 2, retriggerDb: 3, clarity: 0.45 });
    expect(r.noteLevel).toBe(-20);
    expect(check.evaluateNotes(picks([-20, -20, -20], 0.98), -80).settings?.clarity).toBe(0.88);
    const unclear = check.evaluateNotes(picks([-20, -20, -20, -20], 0.4), -80);
    expect(unclear.warnings).toEqual([
      '4 of 4 notes had no clear pitch. The neck pickup, fresh strings and a cleaner signal (no distortion before the interface) help.',
    ]);
    const weak = check.evaluateNotes(picks([-20, -20, -20], 0.9, 2), -80);
    expect(weak.warnings).toEqual([
      'Some notes were hardly louder than the ringing before them: pick a little harder, or mute the strings you do not play.',
    ]);
  });
});

describe('a check from start to end', () => {
  const level = (db: number) => ({ kind: 'level', db, hz: 0 });
  const noteAt = (id: number, t: number, midi: number | null, level = -20, strength = 9, clarity = 0.9) => ({
    kind: 'note',
    id,
    t,
    midi,
    cents: 0,
    power: false,
    clarity,
    strength,
    level,
  });
  const rejectedAt = (t: number, level: number, strength: number) => ({ kind: 'rejected', t, reason: 'unclear', midi: null, clarity: 0.1, strength, level });

  it('walks the three steps, ends the notes step early and stores what it found', async () => {
    vi.useFakeTimers();
    const { input, check, back, send, lastSettings, settle } = await fresh();
    await input.acquireInput('dialog');
    const started = check.startCheck();
    await settle();
    await started;
    expect(check.detectionCheckStore.getState()).toMatchObject({ step: 'quiet', left: 3 });

    // quiet: digital silence only
    send(level(-120));
    send(level(-120));
    vi.advanceTimersByTime(3000);
    expect(logged).toContain('check: quiet levels n=0 p50=- p95=- max=-');
    expect(lastSettings()).toMatchObject({ gateDb: -72, pickDb: 1, retriggerDb: 0, clarity: 0.3, dead: 'ignore' });
    expect(check.detectionCheckStore.getState()).toMatchObject({ step: 'notes', left: 20, count: 0 });

    // notes: eight picks 2 s apart; the step ends 1.2 s after the eighth
    for (let i = 0; i < 8; i++) send(noteAt(i + 1, i * 2000, 40 + i));
    expect(check.detectionCheckStore.getState().count).toBe(8);
    send(noteAt(9, 16000, 50)); // a ninth in the delay schedules nothing more
    vi.advanceTimersByTime(1199);
    expect(check.detectionCheckStore.getState().step).toBe('notes');
    vi.advanceTimersByTime(1);
    expect(check.detectionCheckStore.getState()).toMatchObject({ step: 'muted', left: 8, count: 0 });
    expect(logged.some((l) => l.startsWith('check: notes step attacks [{"t":0,"strength":9,"clarity":0.9,"level":-20,"midi":40}'))).toBe(true);

    // muted: hits at -30 dB with notes at -20, one too soft to count
    for (let i = 0; i < 3; i++) send(rejectedAt(20000 + i * 1000, -30, 6));
    send(rejectedAt(24000, -30, 2));
    expect(check.detectionCheckStore.getState().count).toBe(3);
    vi.advanceTimersByTime(8000);
    const result = { gateDb: -55, pickDb: 3, retriggerDb: 4, clarity: 0.8, deadDb: 13, dead: 'write' };
    expect(check.detectionCheckStore.getState()).toEqual({ step: 'done', left: 0, count: 3, result, notes: [] });
    expect(input.guitarInput().prefs).toMatchObject(result);
    // the overrides are gone: the back end gets the stored values
    expect(lastSettings()).toMatchObject({ gateDb: -55, pickDb: 3, retriggerDb: 4, clarity: 0.8, dead: 'write', deadDb: 13 });
    expect(input.inputUserList()).toEqual(['dialog']);
    expect(back.names().filter((n) => n === 'input_stop')).toEqual([]);

    check.dismissCheck();
    expect(check.detectionCheckStore.getState()).toMatchObject({ step: 'idle', result: null, notes: [] });
  });

  it('stores nothing when cancelled, and the input runs on for the dialog', async () => {
    vi.useFakeTimers();
    const { input, check, back, send, lastSettings, settle } = await fresh();
    await input.acquireInput('dialog');
    input.setInputPrefs({ gateDb: -44 });
    void check.startCheck();
    await settle();
    vi.advanceTimersByTime(3000);
    expect(lastSettings()).toMatchObject({ gateDb: -72 });
    for (let i = 0; i < 8; i++) send(noteAt(i + 1, i * 2000, 40 + i));
    check.cancelCheck();
    vi.advanceTimersByTime(30000);
    expect(check.detectionCheckStore.getState()).toMatchObject({ step: 'idle', left: 0, count: 0 });
    expect(input.guitarInput().prefs).toMatchObject({ gateDb: -44, pickDb: 3 });
    expect(lastSettings()).toMatchObject({ gateDb: -44, pickDb: 3, dead: 'write' });
    expect(input.inputUserList()).toEqual(['dialog']);
    expect(back.names()).not.toContain('input_stop');
  });

  it('is cancelled when the input stops listening, and a skipped muted step sets no muted values', async () => {
    vi.useFakeTimers();
    const { input, check, send, settle } = await fresh();
    await input.acquireInput('dialog');
    void check.startCheck();
    await settle();
    send({ kind: 'error', message: 'the device is gone' });
    expect(check.detectionCheckStore.getState().step).toBe('idle');

    await input.acquireInput('dialog');
    void check.startCheck();
    await settle();
    vi.advanceTimersByTime(3000);
    vi.advanceTimersByTime(20000); // nothing picked: the notes step warns and sets nothing
    expect(check.detectionCheckStore.getState().step).toBe('muted');
    check.nextCheckStep(); // "Skip"
    expect(check.detectionCheckStore.getState()).toMatchObject({
      step: 'done',
      result: {},
      notes: ['Only 0 notes were heard: the detection settings were left as they were. Check the level meter and try again.'],
    });
    expect(input.guitarInput().prefs).toMatchObject({ gateDb: -50, dead: 'write', deadDb: 12 });
  });

  it('does not start when the dialog closes while the input is still starting', async () => {
    let answer: (v: unknown) => void = () => {};
    const { input, check, back, settle } = await fresh({ input_start: () => new Promise((done) => (answer = done)) });
    const starting = check.startCheck();
    check.cancelCheck(); // the dialog closes
    answer(null);
    await starting;
    await settle();
    expect(check.detectionCheckStore.getState().step).toBe('idle');
    expect(input.inputUserList()).toEqual([]);
    expect(back.names()).toContain('input_stop');
  });
});
