import { describe, expect, test } from 'vitest';
import { formatClock } from '../../src/logic/format';
import { position, timelineScale } from '../../src/logic/timeline';

const H = 3_600_000;
const from = new Date(2025, 2, 7).getTime();
const at = (h: number, m = 0) => from + h * H + m * 60_000;

describe('timelineScale', () => {
  test('one block from 09:10 to 09:40 spans 09:00 to 10:00 with two labelled ticks', () => {
    const s = timelineScale([{ start: at(9, 10), end: at(9, 40) }], from);
    expect(s && [formatClock(s.start), formatClock(s.end), s.length]).toEqual(['09:00', '10:00', H]);
    expect(s?.ticks).toEqual([
      { at: at(9), labelled: true },
      { at: at(10), labelled: true },
    ]);
    expect(s && position(s, at(9, 30))).toBe(50);
  });

  test.each([
    [1, [true]],
    [6, [true, true, true, true, true, true]],
    [7, [true, false, true, false, true, false, true]],
    [12, Array.from({ length: 12 }, (_, i) => i % 2 === 0)],
    [13, Array.from({ length: 13 }, (_, i) => i % 3 === 0)],
  ])('%i ticks', (n, labels) => {
    const s = timelineScale([{ start: at(6), end: at(6 + n - 1) }], from);
    expect(s?.ticks.map((t) => t.labelled)).toEqual(labels);
  });

  test('a block on a whole hour boundary gives a scale of at least an hour', () => {
    const s = timelineScale([{ start: at(9), end: at(9) }], from);
    expect(s?.length).toBe(H);
    expect(s?.ticks.length).toBe(1);
  });

  test('blocks that start before the day still round to whole hours from midnight', () => {
    const s = timelineScale([{ start: at(-1, -30), end: at(1, 15) }], from);
    expect(s && [s.start, s.end]).toEqual([at(-2), at(2)]);
  });

  test('no blocks, no scale', () => {
    expect(timelineScale([], from)).toBeNull();
  });
});
