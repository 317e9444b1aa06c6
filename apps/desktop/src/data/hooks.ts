// The three data hooks: the snapshot (event + 30 s poll), the day's spans (on each new
// snapshot or day) and the day's blocks (at most once a minute per day and connection).
import { useEffect, useRef, useState } from 'react';
import { errorText, invoke, listen } from '../shell/ipc';
import { MALFORMED_BLOCKS, readDayBlocks, readSnapshot, readSpans } from './read';
import { blocksPlan, STATE_POLL_MS, type BlocksRequest } from './refresh';
import type { BlocksState, Snapshot, Span } from './types';

export function useAppState(): Snapshot | null {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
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
          setSnapshot(s);
        },
        () => undefined,
      );
    };
    refresh();
    listen('kelvo:changed', refresh).then(
      (off) => {
        if (active) unlisten = off;
        else off();
      },
      () => undefined,
    );
    const timer = setInterval(refresh, STATE_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
      if (unlisten) unlisten();
    };
  }, []);
  return snapshot;
}

/** The spans of one local day. A reply for a day that is no longer shown is dropped. Null
 *  until the first reply has come: before it nothing is known, not even that the day is empty. */
export function useDaySpans(date: string, snapshot: Snapshot | null): Span[] | null {
  const [spans, setSpans] = useState<Span[] | null>(null);
  const shown = useRef(date);
  shown.current = date;
  useEffect(() => {
    invoke('day', { date }).then(
      (v) => {
        const list = readSpans(v);
        if (list && shown.current === date) setSpans(list);
      },
      () => undefined,
    );
  }, [date, snapshot]);
  return spans;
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
