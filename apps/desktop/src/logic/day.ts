// The selected day and the cutting of spans to it. Day bounds come from the local
// calendar, so a day with a clock change is 23 or 25 hours long.
import type { Span } from '../data/types';

export interface Piece {
  span: Span;
  start: number;
  end: number;
}

/** The date `offset` days from today (offset <= 0), at local noon so that adding days
 *  never lands on a skipped or repeated hour. */
export function selectedDate(offset: number, now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, 12);
}

/** The instants of the date's local midnight and of the next one. */
export function dayBounds(d: Date): { start: number; end: number } {
  return {
    start: new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime(),
    end: new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime(),
  };
}

export function clipSpansToDay(spans: readonly Span[], dayStart: number, dayEnd: number): Piece[] {
  const pieces: Piece[] = [];
  for (const span of spans) {
    const start = Math.max(span.startedAt, dayStart);
    const end = Math.min(span.endedAt, dayEnd);
    if (end > start) pieces.push({ span, start, end });
  }
  return pieces;
}

export function piecesTotal(pieces: readonly Piece[]): number {
  return pieces.reduce((sum, p) => sum + (p.end - p.start), 0);
}
