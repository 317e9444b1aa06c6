// The three data hooks: the snapshot (event + 30 s poll while the page is shown), the day's
// spans (on each new snapshot or day) and the day's blocks (at most once a minute per day and
// connection); and the paint gate, which keeps a page shown again from painting what it showed
// before it was hidden.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { errorText, invoke, listen } from '../shell/ipc';
import { MALFORMED_BLOCKS, readDayBlocks, readSnapshot, readSpans } from './read';
import { blocksPlan, STATE_POLL_MS, type BlocksRequest } from './refresh';
import type { BlocksState, Snapshot, Span } from './types';

/** While the window is hidden the shell sends no change events and the page stops its poll;
 *  what it shows is then out of date (a day may even have passed). A reply is current when it
 *  was asked for with a snapshot that was itself asked for since the page was last shown. */
export interface PaintGate {
  /** Whether this snapshot was asked for since the page was last shown. */
  current(snapshot: Snapshot): boolean;
  /** Keeps the page from painting until the returned release is called. */
  hold(): () => void;
}

/** Without a root that tracks visibility, everything counts as current. */
export const PaintGateContext = createContext<PaintGate>({ current: () => true, hold: () => () => undefined });

/** Holds the page's paint while `stale` is true. The hold is taken before the browser paints,
 *  in the same commit that would otherwise show the stale data. */
function useHoldPaint(stale: boolean) {
  const { hold } = useContext(PaintGateContext);
  useLayoutEffect(() => (stale ? hold() : undefined), [stale, hold]);
}

/** The snapshot, and whether the page may paint: not while it is hidden, nor after it is shown
 *  again until the first snapshot asked for since, and whatever the views read beside it (the
 *  day's spans), has come. The views keep their state (tab, day) meanwhile. */
export function useAppState(): { snapshot: Snapshot | null; current: boolean; gate: PaintGate } {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  // The number of the first call whose reply is current; none while the page is hidden.
  const [currentFrom, setCurrentFrom] = useState<number | null>(null);
  const [holds, setHolds] = useState(0);
  // The number of the call each snapshot answered.
  const numbers = useRef(new WeakMap<Snapshot, number>());
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    // Calls may overlap and their replies cross; a reply older than the one shown is dropped.
    let asked = 0;
    let shown = 0;
    const refresh = () => {
      const seq = ++asked;
      invoke('state').then(
        (v) => {
          const s = readSnapshot(v);
          if (!active || !s || seq < shown) return;
          shown = seq;
          numbers.current.set(s, seq);
          setSnapshot(s);
        },
        () => undefined,
      );
    };
    let timer: ReturnType<typeof setInterval> | null = null;
    const poll = () => {
      if (timer === null && !document.hidden) timer = setInterval(refresh, STATE_POLL_MS);
    };
    const onVisibility = () => {
      if (document.hidden) {
        if (timer !== null) clearInterval(timer);
        timer = null;
        setCurrentFrom(null);
      } else if (timer === null) {
        setCurrentFrom(asked + 1);
        refresh();
        poll();
      }
    };
    // Watched from here on, the page's visibility is read once now: the window may have been
    // shown since the page was first drawn. A page loaded in a hidden window is not current
    // either: it was not seen being made so.
    document.addEventListener('visibilitychange', onVisibility);
    setCurrentFrom(document.hidden ? null : 1);
    refresh();
    listen('kelvo:changed', refresh).then(
      (off) => {
        if (active) unlisten = off;
        else off();
      },
      () => undefined,
    );
    poll();
    return () => {
      active = false;
      document.removeEventListener('visibilitychange', onVisibility);
      if (timer !== null) clearInterval(timer);
      if (unlisten) unlisten();
    };
  }, []);
  const hold = useCallback(() => {
    setHolds((n) => n + 1);
    let held = true;
    return () => {
      if (held) setHolds((n) => n - 1);
      held = false;
    };
  }, []);
  const gate = useMemo<PaintGate>(
    () => ({ hold, current: (s) => currentFrom !== null && (numbers.current.get(s) ?? 0) >= currentFrom }),
    [hold, currentFrom],
  );
  return { snapshot, current: snapshot !== null && gate.current(snapshot) && holds === 0, gate };
}

/** The spans of one local day. A reply for a day that is no longer shown is dropped. Null
 *  until the first reply has come: before it nothing is known, not even that the day is empty.
 *  The day's totals come from these spans, so a page shown again does not paint until it has
 *  spans asked for with a current snapshot (or that call has failed). */
export function useDaySpans(date: string, snapshot: Snapshot | null): Span[] | null {
  const gate = useContext(PaintGateContext);
  const [got, setGot] = useState<{ spans: Span[] | null; askedWith: Snapshot | null }>({ spans: null, askedWith: null });
  const shown = useRef(date);
  shown.current = date;
  useEffect(() => {
    const answered = (list: Span[] | null) => {
      if (shown.current === date) setGot((was) => ({ spans: list ?? was.spans, askedWith: snapshot }));
    };
    invoke('day', { date }).then(
      (v) => answered(readSpans(v)),
      () => answered(null),
    );
  }, [date, snapshot]);
  useHoldPaint(got.spans !== null && (got.askedWith === null || !gate.current(got.askedWith)));
  return got.spans;
}

export function useDayBlocks(date: string, snapshot: Snapshot | null): BlocksState {
  const [state, setState] = useState<BlocksState>({ status: 'loading' });
  const last = useRef<BlocksRequest | null>(null);
  const shown = useRef(date);
  shown.current = date;
  const connected = snapshot?.connection != null;
  useEffect(() => {
    const now = Date.now();
    const plan = blocksPlan(last.current, date, connected, now);
    if (plan === 'skip') return;
    if (plan === 'reload') setState({ status: 'loading' });
    last.current = { date, connected, at: now };
    invoke('blocks', { date }).then(
      (v) => {
        if (shown.current !== date) return;
        const data = readDayBlocks(v);
        setState(data ? { status: 'ok', data } : { status: 'error', error: MALFORMED_BLOCKS });
      },
      (e: unknown) => {
        if (shown.current === date) setState({ status: 'error', error: errorText(e) });
      },
    );
  }, [date, snapshot, connected]);
  return state;
}
