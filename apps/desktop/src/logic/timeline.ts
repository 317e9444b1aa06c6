// The hour scale of the day timeline.
const HOUR = 3_600_000;

export interface Scale {
  start: number;
  end: number;
  length: number;
  ticks: Array<{ at: number; labelled: boolean }>;
}

/** Whole hours (counted from the day's midnight `from`) around the blocks, at least one
 *  hour long; about six labelled ticks. */
export function timelineScale(ranges: ReadonlyArray<{ start: number; end: number }>, from: number): Scale | null {
  if (ranges.length === 0) return null;
  const first = Math.min(...ranges.map((r) => r.start));
  const last = Math.max(...ranges.map((r) => r.end));
  const start = from + Math.floor((first - from) / HOUR) * HOUR;
  const end = from + Math.ceil((last - from) / HOUR) * HOUR;
  const length = Math.max(end - start, HOUR);
  const times: number[] = [];
  for (let t = start; t <= end; t += HOUR) times.push(t);
  const k = Math.max(1, Math.ceil(times.length / 6));
  return { start, end, length, ticks: times.map((at, i) => ({ at, labelled: i % k === 0 })) };
}

/** Position of a time on the scale, in percent. */
export const position = (s: Scale, t: number) => ((t - s.start) / s.length) * 100;
