// Pure rules of the refresh hooks, kept apart from React so they can be tested alone.

export const STATE_POLL_MS = 30_000;
export const BLOCKS_MIN_AGE_MS = 60_000;

export interface BlocksRequest {
  date: string;
  connected: boolean;
  at: number;
}

/** What the blocks hook does on a render: nothing while the last request for the same
 *  day and connection is younger than a minute; "reload" (show loading first) when the
 *  day or the connection changed; "refresh" (keep the shown data) when only time passed. */
export function blocksPlan(
  last: BlocksRequest | null,
  date: string,
  connected: boolean,
  now: number,
): 'skip' | 'reload' | 'refresh' {
  if (last && last.date === date && last.connected === connected && now - last.at < BLOCKS_MIN_AGE_MS) return 'skip';
  if (!last || last.date !== date || last.connected !== connected) return 'reload';
  return 'refresh';
}

export const BETA_WINDOW_MS = 6_000;
export const BETA_SELECTIONS = 5;

export interface BetaCounter {
  first: number;
  count: number;
}

/** Counts one selection of the Settings tab; five within six seconds unlock the Beta card. */
export function countSettingsSelection(
  counter: BetaCounter | null,
  now: number,
): { counter: BetaCounter | null; unlocked: boolean } {
  const next = !counter || now - counter.first > BETA_WINDOW_MS ? { first: now, count: 1 } : { first: counter.first, count: counter.count + 1 };
  return next.count >= BETA_SELECTIONS ? { counter: null, unlocked: true } : { counter: next, unlocked: false };
}
