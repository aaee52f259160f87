// The score view's notation engine: its one instance with fixed settings, when and how it renders,
// the delayed MIDI regeneration after edits, and what its events change elsewhere.

import * as alphaTab from '@coderline/alphatab';
import '../../document/engine'; // the engine patches must be in place before the instance exists
import { editor } from '../../document/editor';
import { drawKeptPlaceholders, keepKeptPartialsDrawn } from '../../document/layoutReuse';
import { provideDrawnWaiter, settleOpen } from '../../document/files/openCheck';
import { afterSaveAheadThread } from '../../document/files/saveAhead';
import { errorText } from '../../document/files/storage';
import { diagLog } from '../../document/io/diagLog';
import { cursorOnTrack } from '../../document/cursor';
import { activeTheme, engineColours } from '../../frame/applyTheme';
import { drawingPace, type Pace } from '../../frame/pacedRendering';
import { playingBeatsStore } from '../../frame/playingBeats';
import { ui } from '../../frame/uiStore';
import { isRecording, playback } from '../playbackSeam';
import { markLatest as mark, MIDI_LOADED_MARK, RENDERED_MARK } from './marks';
import { MidiReloader } from './midiReload';
import { installMidiTransfer } from './midiTransfer';
import { patchRedrawnSystems } from './svgPatch';
import { hideTakeCursor, type OverlayElements, type OverlayHost, placeEditOverlays, placeTakeCursor } from './overlays';
import { needsScoreStaff, planRender, renderKey, type ViewInputs, visibleTracks } from './renderPlan';

type AlphaTabApi = alphaTab.AlphaTabApi;
type Score = alphaTab.model.Score;
type Beat = alphaTab.model.Beat;

/**
 * A burst of edits regenerates the MIDI once, this long after its last edit. The MIDI is only
 * needed to play, and playing makes it at once when it is due: made sooner, it was a long task
 * that keys typed at a normal pace often landed in.
 */
export const MIDI_RELOAD_MS = 2000;
/** While the player plays, it follows edits this soon. */
export const MIDI_PLAYING_RELOAD_MS = 400;
// The longest a regeneration waits for the page's part of bytes being made ahead of a save.
const MIDI_WAITS_FOR_SAVE_MS = 1000;
// The longest a regeneration is waited for before the next may start.
const MIDI_LOAD_WAIT_MS = 5000;
export const CREDIT_TEXT = 'rendered by alphaTab';

const log = (text: string) => diagLog('alphatab', text);

/** Runs `fn` after the frame that shows what was just drawn. */
function afterFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 0);
}

/** The engine's player front (not in the types): its readiness and the synthesizer behind it. */
interface PlayerWrapper {
  readonly ready: { trigger(): void };
  readonly instance: unknown;
}

function playerWrapper(engine: AlphaTabApi): PlayerWrapper | null {
  const player = (engine as unknown as { _player?: PlayerWrapper })._player;
  return player?.ready && typeof player.ready.trigger === 'function' ? player : null;
}

export function engineSettings(scrollElement: HTMLElement): alphaTab.Settings {
  const s = new alphaTab.Settings();
  s.core.fontDirectory = '/font/';
  s.core.includeNoteBounds = true;
  // layout on the page's thread: the bounds lookup is complete when renderFinished fires
  s.core.useWorkers = false;
  s.player.playerMode = alphaTab.PlayerMode.EnabledSynthesizer;
  s.player.soundFont = '/soundfont/sonivox.sf2';
  s.player.scrollElement = scrollElement;
  s.player.enableCursor = true;
  s.player.enableUserInteraction = false; // the view owns the mouse
  s.player.enableElementHighlighting = true;
  return s;
}

/**
 * The engine's own continuous scrolling, but only while it plays. Left to itself the engine also
 * scrolls to its play position after every render and seek while stopped, so an opened score would
 * start scrolled past its title block and an edit far from the play position would jump away.
 */
export function followWhilePlaying(engine: AlphaTabApi): alphaTab.IScrollHandler {
  let last = -1;
  const scroll = (beat: alphaTab.rendering.BeatBounds, force: boolean) => {
    if (engine.playerState !== alphaTab.synth.PlayerState.Playing) {
      last = -1;
      return;
    }
    const ui = engine.uiFacade;
    const { player, display } = engine.settings;
    const bar = beat.barBounds.masterBarBounds;
    const container = ui.getScrollContainer();
    if (display.layoutMode === alphaTab.LayoutMode.Horizontal) {
      if (bar.visualBounds.x === last && !force) return;
      last = bar.visualBounds.x;
      ui.scrollToX(container, bar.realBounds.x + player.scrollOffsetX, player.scrollSpeed);
    } else {
      if (bar.realBounds.y === last && !force) return;
      last = bar.realBounds.y;
      ui.scrollToY(container, ui.getOffset(container, engine.container).y + bar.realBounds.y + player.scrollOffsetY, player.scrollSpeed);
    }
  };
  return {
    forceScrollTo: (beat) => scroll(beat, true),
    onBeatCursorUpdating: (start) => scroll(start, false),
    [Symbol.dispose]: () => {},
  };
}

/** Removes the engine's credit line from every page it draws, now and later. */
export function removeCreditLines(container: HTMLElement): () => void {
  const sweep = (root: Element) => {
    const texts = root.tagName.toLowerCase() === 'text' ? [root] : root.querySelectorAll('text');
    for (const t of texts) if (t.textContent === CREDIT_TEXT) t.remove();
  };
  const observer = new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) if (node instanceof Element) sweep(node);
  });
  observer.observe(container, { childList: true, subtree: true });
  sweep(container);
  return () => observer.disconnect();
}

function viewInputs(): ViewInputs {
  const { view } = ui();
  return {
    tracks: visibleTracks(editor.score, editor.cursor.track, view.multitrack),
    layout: view.layout,
    standardNotation: view.standardNotation,
    zoom: view.zoom,
    theme: view.theme,
  };
}

type ColourKey = 'mainGlyphColor' | 'secondaryGlyphColor' | 'staffLineColor' | 'barSeparatorColor' | 'barNumberColor' | 'scoreInfoColor';

function writeDisplaySettings(engine: AlphaTabApi, score: Score, v: ViewInputs): void {
  const display = engine.settings.display;
  display.layoutMode = v.layout === 'page' ? alphaTab.LayoutMode.Page : alphaTab.LayoutMode.Horizontal;
  display.staveProfile = needsScoreStaff(score, v) ? alphaTab.StaveProfile.ScoreTab : alphaTab.StaveProfile.Tab;
  display.scale = v.zoom;
  const colours = engineColours(activeTheme(v.theme));
  for (const [key, text] of Object.entries(colours) as [ColourKey, string][]) {
    const colour = alphaTab.model.Color.fromJson(text);
    if (colour) display.resources[key] = colour;
  }
}

/**
 * Draws, right after a render, the systems it laid out anew where the page still shows their old
 * drawing: the frame that follows shows them. Left to the next frame (or to the page's visibility
 * observer, a frame later still), their drawing held that frame back by its own length.
 */
function drawShownNow(engine: AlphaTabApi): void {
  const api = engine as unknown as {
    canvasElement?: { element?: HTMLElement } | null;
    uiFacade?: { _resultIdToElementLookup?: Map<string, HTMLElement> };
    _isDestroyed?: boolean;
  };
  const holder = api.canvasElement?.element;
  const lookup = api.uiFacade?._resultIdToElementLookup;
  if (!holder || !lookup || api._isDestroyed) return;
  drawKeptPlaceholders(holder, lookup, (id) => engine.renderer.renderResult(id));
}

export class ScoreHost implements OverlayHost {
  engine: AlphaTabApi | null = null;
  els: OverlayElements | null = null;
  renderedScore: Score | null = null;
  renderKey = '';
  lastRevision = -1;
  /** A render was asked for and has not finished. */
  rendering = false;
  /** Edits made while a render ran, or since the last render of this frame: the first bar any of them changed. */
  deferredFromBar: number | null = null;
  /** A render ran and its frame has not come yet: the next render waits for that frame. */
  private frameDue: object | null = null;
  /** The next render waits, after the frame, for its turn after the page's last drawing work. */
  pace: Pace = drawingPace;
  /** The player's MIDI is being regenerated; `midiDue`: another is wanted after it. */
  midiLoading = false;
  midiDue = false;
  private midiLoadStarted = 0;
  /** A MIDI load was asked for while a render ran: it is made once the render is on screen. */
  midiAfterRender = false;
  /** The MIDI put off for a render is about to be made, after the render's frame. */
  private midiAfterFrame = false;
  /** The score and the synthesizer the last MIDI was made for. */
  private midiMadeFor: { score: Score | null; synth: unknown } | null = null;
  reloadTimer: ReturnType<typeof setTimeout> | null = null;
  // a planned regeneration that waits for the save's bytes is dropped when another is planned
  private reloadsPlanned = 0;
  /** A regeneration is planned and has not been made: the player's MIDI lags the score. */
  private midiPlanned = false;
  /** The MIDI is made now, whatever renders or loads run: playback waits for it. */
  private midiNow = false;
  lastPlayedBeat: Beat | null = null;
  dragSelecting = false;
  private shownDocument: Score | null = null;
  private stopCredit: (() => void) | null = null;
  /** Waiting for the document's drawing to be on screen (an open's remaining checks). */
  private drawnWaiters: (() => void)[] = [];
  private stopDrawnWaiter: (() => void) | null = null;
  readonly midi = new MidiReloader((tick) => playback.resumeAt(tick, true));

  create(els: OverlayElements): void {
    this.els = els;
    installMidiTransfer();
    const engine = new alphaTab.AlphaTabApi(els.container, engineSettings(els.host));
    keepKeptPartialsDrawn(engine);
    patchRedrawnSystems(engine);
    this.stopCredit = removeCreditLines(els.container);
    engine.customScrollHandler = followWhilePlaying(engine);
    this.engine = engine;
    this.timeDrawing(engine);
    playback.setPlayerApi(engine);
    playback.attachMidiRouter(engine);
    this.drawBeforeMidi(engine);
    this.attach(engine);
    this.freshMidiOnDemand(engine);
    this.stopDrawnWaiter = provideDrawnWaiter((then) => this.drawnWaiters.push(then));
  }

  /** Counts the drawing of each system the engine draws once it is shown, towards the pace. */
  private timeDrawing(engine: AlphaTabApi): void {
    const renderer = engine.renderer as unknown as { renderResult?: (id: string) => void };
    const draw = renderer.renderResult?.bind(renderer);
    if (!draw) return;
    renderer.renderResult = (id) => this.pace.measure(() => draw(id));
  }

  /** Hands the waiters on: after the next frame once drawn, at once when nothing will be drawn. */
  private releaseDrawnWaiters(drawn: boolean): void {
    const due = this.drawnWaiters.splice(0);
    if (due.length === 0) return;
    const run = () => {
      for (const then of due) then();
    };
    if (drawn) afterFrame(run);
    else run();
  }

  /**
   * A score is drawn before its MIDI is made. The engine makes the MIDI of a newly given score
   * (twice over) before it lays out a single bar, and a regeneration that falls into a render holds
   * that render back; both wait until the render is on screen and are then made once. A take's own
   * regeneration is made at once: the take plays only once it has its MIDI. The engine's own load
   * when its synthesizer becomes ready is made only if that synthesizer lacks the score's MIDI.
   */
  drawBeforeMidi(engine: AlphaTabApi): void {
    const load = engine.loadMidiForScore.bind(engine);
    const player = playerWrapper(engine);
    let readying = false;
    if (player) {
      const trigger = player.ready.trigger.bind(player.ready);
      player.ready.trigger = () => {
        readying = true;
        try {
          trigger();
        } finally {
          readying = false;
        }
      };
    }
    engine.loadMidiForScore = () => {
      // The engine makes the MIDI again once its synthesizer is ready. The synthesizer keeps what
      // it was given before: a MIDI already made for this score and this synthesizer, or one that
      // waits for the render, is not made twice.
      if (readying && (this.midiAfterRender || this.midiAfterFrame || this.midiIsFor(engine, player))) return;
      if (this.rendering && !isRecording() && !this.midiNow) this.midiAfterRender = true;
      else {
        load();
        this.midiMadeFor = { score: engine.score, synth: player?.instance };
      }
    };
  }

  private midiIsFor(engine: AlphaTabApi, player: PlayerWrapper | null): boolean {
    const made = this.midiMadeFor;
    return made !== null && made.score === engine.score && made.synth !== undefined && made.synth === player?.instance;
  }

  private loadDeferredMidi(engine: AlphaTabApi): void {
    if (!this.midiAfterRender) return;
    this.midiAfterRender = false;
    this.midiAfterFrame = true;
    // after the frame that shows the render; a render begun meanwhile puts it off again
    afterFrame(() => {
      // made meanwhile for playback
      if (!this.midiAfterFrame) return;
      this.midiAfterFrame = false;
      if (this.engine !== engine) return;
      // an opened score's checks come first; a score they refuse is gone and its MIDI not needed
      settleOpen();
      if (engine.score !== editor.score) return;
      if (isRecording()) this.reloadLater();
      else engine.loadMidiForScore();
    });
  }

  /**
   * Playing, and finding where a beat or bar plays while stopped, make a MIDI that is due at once
   * (whatever waits: the delay, a render, the save's bytes), so that playback started right after
   * an edit plays it. While the player plays, its regeneration resumes it where it was instead.
   */
  private freshMidiOnDemand(engine: AlphaTabApi): void {
    const play = engine.play.bind(engine);
    engine.play = () => {
      this.flushMidi();
      return play();
    };
    const proto = Object.getPrototypeOf(engine) as object;
    const lookup = Object.getOwnPropertyDescriptor(proto, 'tickCache')?.get;
    if (!lookup) return;
    Object.defineProperty(engine, 'tickCache', {
      configurable: true,
      get: () => {
        this.flushMidi();
        return lookup.call(engine);
      },
    });
  }

  /** Makes a MIDI that is due now, unless the player plays (it follows edits on its own then). */
  flushMidi(): void {
    const engine = this.engine;
    if (!engine || engine.playerState === alphaTab.synth.PlayerState.Playing || isRecording()) return;
    if (!this.midiPlanned && !this.midiDue && !this.midiAfterRender && !this.midiAfterFrame) return;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
    this.reloadsPlanned += 1;
    this.midiAfterRender = false;
    this.midiAfterFrame = false;
    this.midiNow = true;
    try {
      this.reloadMidi(true);
    } finally {
      this.midiNow = false;
    }
    // the mix reaches the synthesizer before the play that follows, not when the load reports back
    this.reapplyMix(engine);
  }

  /** A regeneration in MIDI_RELOAD_MS (sooner while playing), replacing one already planned. */
  private reloadLater(): void {
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.midiPlanned = true;
    const delay = this.engine?.playerState === alphaTab.synth.PlayerState.Playing ? MIDI_PLAYING_RELOAD_MS : MIDI_RELOAD_MS;
    // The last millisecond is a task of its own. After a long task, keys that reached the page
    // meanwhile are queued behind the first timer; they go first, and an edit among them plans
    // the regeneration anew.
    const planned = ++this.reloadsPlanned;
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = setTimeout(() => {
        this.reloadTimer = null;
        // The file's bytes made ahead of a save started a little earlier: their XML's last slices
        // go first, then a worker zips them while the MIDI, one long task, is made. Made in the
        // middle of the slices, it held the whole file back by its length.
        afterSaveAheadThread(() => {
          if (planned === this.reloadsPlanned) this.reloadMidi();
        }, MIDI_WAITS_FOR_SAVE_MS);
      }, 1);
    }, delay - 1);
  }

  destroy(): void {
    const engine = this.engine;
    if (!engine) return;
    playback.setPlayerApi(null);
    playback.attachMidiRouter(null);
    this.stopDrawnWaiter?.();
    this.stopDrawnWaiter = null;
    this.releaseDrawnWaiters(false);
    this.stopCredit?.();
    this.stopCredit = null;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
    this.reloadsPlanned += 1;
    this.midiPlanned = false;
    this.midi.cancel();
    engine.destroy();
    this.engine = null;
    this.renderedScore = null;
    // a new engine starts blank: its first update renders whatever the state
    this.renderKey = '';
    this.lastRevision = -1;
    this.rendering = false;
    this.frameDue = null;
    this.deferredFromBar = null;
    this.midiLoading = false;
    this.midiDue = false;
    this.midiAfterRender = false;
    this.midiAfterFrame = false;
    this.midiMadeFor = null;
  }

  /** After every update of the view: the overlays follow the cursor, then a render when due. */
  update(): void {
    if (editor.score !== this.shownDocument) {
      this.shownDocument = editor.score;
      // a score just opened or made (not an undo step) starts at the top of the sheet, title and all
      if (!editor.dirty && this.els) {
        this.els.host.scrollTop = 0;
        this.els.host.scrollLeft = 0;
      }
    }
    placeEditOverlays(this, true);
    const v = viewInputs();
    // due when the document changed or anything in the render key did
    const sameView = renderKey(v) === this.renderKey;
    if (editor.revision === this.lastRevision && sameView) return;
    // Keys that arrive while the engine draws share one render when it is done; starting a render
    // for each would queue them up, each a full layout and its drawing held in memory. The engine
    // draws within the key, so the next render also waits for the frame after the last: keys
    // faster than the frames would each lay out and draw again what no frame showed.
    // A change of the view does not wait for the frame or the pace: meanwhile the engine would lay
    // out the old view again for the new size of its container.
    if (this.rendering || (this.frameDue && sameView)) {
      this.deferredFromBar = Math.min(this.deferredFromBar ?? Infinity, editor.firstChangedBar);
      // a planned regeneration waits for the last edit, not only for the last render
      if (this.reloadTimer && editor.revision !== this.lastRevision) this.reloadLater();
      return;
    }
    this.renderStep(v);
  }

  /**
   * Holds renders back until the next frame (a page without frames, hidden, waits no longer than a
   * moment), and then until the pace of the last render allows the next: a render held back draws
   * every edit made meanwhile at once, and no stream of keys holds it back for longer than that.
   */
  private holdUntilFrame(): void {
    if (this.frameDue || typeof requestAnimationFrame !== 'function') return;
    const gate = {};
    this.frameDue = gate;
    const release = () => {
      if (this.frameDue !== gate) return;
      const wait = this.pace.wait();
      if (wait > 0) {
        setTimeout(release, wait);
        return;
      }
      this.frameDue = null;
      if (!this.rendering && this.deferredFromBar !== null) this.renderStep();
    };
    // after the frame and its work, counted towards the pace
    this.pace.afterFrame(release);
  }

  renderStep(v: ViewInputs = viewInputs()): void {
    const engine = this.engine;
    if (!engine) return;
    const { score, revision } = editor;
    const firstChangedBar = Math.min(editor.firstChangedBar, this.deferredFromBar ?? Infinity);
    this.deferredFromBar = null;
    this.rendering = true;
    this.holdUntilFrame();
    writeDisplaySettings(engine, score, v);
    const plan = planRender(this, { score, revision, firstChangedBar }, v, engine.score);
    this.renderKey = plan.key;
    if (plan.pushSettings) engine.updateSettings();
    this.renderedScore = null;
    this.lastRevision = revision;
    playback.attachBackingTrack(score);
    this.pace.measure(() => engine.renderScore(score, [...v.tracks], plan.hints));
    if (plan.midiDue && !isRecording()) this.reloadLater();
  }

  // One regeneration at a time: one asked for while the engine still builds the last waits for it,
  // and any number of such requests make one more.
  private reloadMidi(now = false): void {
    if (!this.engine) return;
    // an opened score's checks come first: the MIDI of a score they refuse is never made
    const shown = editor.score;
    settleOpen();
    if (editor.score !== shown) return;
    this.midiPlanned = false;
    // A MIDI load stops the player, which would end a running take. An edit made just before the
    // take (its undo, say) waits until the take is over; the take made its own MIDI meanwhile.
    if (isRecording()) {
      this.reloadLater();
      return;
    }
    // a player that never reports the load (no sound output) must not hold regeneration back;
    // one made for playback does not wait (the synthesizer takes its loads in order)
    if (!now && this.midiLoading && Date.now() - this.midiLoadStarted < MIDI_LOAD_WAIT_MS) {
      this.midiDue = true;
      return;
    }
    this.midiLoading = true;
    this.midiLoadStarted = Date.now();
    this.midiDue = false;
    this.midi.reload(this.engine);
  }

  private midiSettled(): void {
    this.midiLoading = false;
    if (this.midiDue) this.reloadMidi();
  }

  /** Handles the engine's events; `create` calls it once for the engine it made. */
  attach(engine: AlphaTabApi): void {
    engine.renderFinished.on(() => {
      mark(RENDERED_MARK);
      this.rendering = false;
      this.renderedScore = engine.score;
      placeEditOverlays(this, false);
      // once the engine has put its last placeholder in place
      queueMicrotask(() => drawShownNow(engine));
      if (this.deferredFromBar !== null) this.renderStep();
      else if (engine.score === editor.score) this.releaseDrawnWaiters(true);
      this.loadDeferredMidi(engine);
    });
    engine.playerReady.on(() => {
      // a switch of player mode brings a new audio output: the player takes it on
      playback.setPlayerApi(engine);
      ui().setPlayer({ ready: true });
    });
    engine.error.on((e) => {
      this.rendering = false;
      this.releaseDrawnWaiters(false);
      this.loadDeferredMidi(engine);
      this.midiLoading = false;
      this.midiDue = false;
      const text = errorText(e);
      log(`error ${text}`);
      this.midi.cancel();
      ui().say(`Rendering error: ${text}`);
    });
    engine.midiLoaded.on(() => {
      mark(MIDI_LOADED_MARK);
      this.reapplyMix(engine);
      this.midiSettled();
    });
    engine.playedBeatChanged.on((beat) => {
      this.lastPlayedBeat = beat;
    });
    engine.playerPositionChanged.on((e) => {
      if (isRecording()) placeTakeCursor(this, e.currentTick);
      else hideTakeCursor(this);
    });
    engine.activeBeatsChanged.on((e) => {
      if (engine.playerState !== alphaTab.synth.PlayerState.Playing) return;
      const first = e.activeBeats[0] ?? this.lastPlayedBeat;
      playingBeatsStore.getState().set(first ? first.voice.bar.index : null, e.activeBeats);
    });
    engine.playerStateChanged.on((e) => this.onPlayerState(engine, e));
  }

  /** Every MIDI load resets the player's mix; the score and the player flags say what it is. */
  private reapplyMix(engine: AlphaTabApi): void {
    const score = engine.score;
    if (!score) return;
    const muted = score.tracks.filter((t) => t.playbackInfo.isMute);
    log(`midi loaded; muted tracks ${JSON.stringify(muted.map((t) => t.index))} masterVolume=${engine.masterVolume}`);
    engine.changeTrackMute(muted, true);
    engine.changeTrackSolo(score.tracks.filter((t) => t.playbackInfo.isSolo), true);
    for (const track of score.tracks) engine.changeTrackVolume([track], track.playbackInfo.volume / 13);
    const { player } = ui();
    engine.metronomeVolume = player.metronome ? 1 : 0;
    engine.countInVolume = player.countIn ? 1 : 0;
    engine.isLooping = player.looping;
    engine.playbackSpeed = player.speed;
  }

  private onPlayerState(engine: AlphaTabApi, e: alphaTab.synth.PlayerStateChangedEventArgs): void {
    const playing = e.state === alphaTab.synth.PlayerState.Playing;
    log(`state ${engine.playerState} stopped=${e.stopped} tick=${engine.tickPosition} masterVolume=${engine.masterVolume}`);
    ui().setPlayer({ playing });
    if (playing) return;
    playingBeatsStore.getState().set(null, []);
    hideTakeCursor(this);
    // a pause leaves the edit cursor where the music stopped; a stop leaves it alone
    const beat = this.lastPlayedBeat;
    if (e.stopped || !beat || beat.voice.bar.staff.track.score !== editor.score) return;
    const { cursor, score } = editor;
    const at = { track: beat.voice.bar.staff.track.index, bar: beat.voice.bar.index, beat: beat.index, string: cursor.string };
    editor.setCursor(at.track === cursor.track ? at : cursorOnTrack(score, at, cursor.track));
  }
}
