import { afterEach, describe, expect, test } from 'vitest';
import type { Span } from '../../src/data/types';
import { clipSpansToDay, dayBounds, piecesTotal, selectedDate } from '../../src/logic/day';
import { dateKey } from '../../src/logic/format';

const H = 3_600_000;
const span = (startedAt: number, endedAt: number): Span => ({
  kind: 'app',
  app: 'Editor',
  bundleId: 'editor',
  context: {},
  browser: false,
  private: false,
  startedAt,
  endedAt,
});

function inZone<T>(tz: string, fn: () => T): T {
  const before = process.env.TZ;
  process.env.TZ = tz;
  try {
    return fn();
  } finally {
    process.env.TZ = before;
  }
}

afterEach(() => {
  process.env.TZ = 'Europe/Berlin';
});

describe('day bounds come from the local calendar', () => {
  test.each([
    ['Europe/Berlin', new Date(2025, 2, 7, 12), 24],
    ['Europe/Berlin', new Date(2025, 2, 30, 12), 23],
    ['Europe/Berlin', new Date(2025, 9, 26, 12), 25],
    ['America/New_York', new Date(2025, 2, 9, 12), 23],
    ['America/New_York', new Date(2025, 10, 2, 12), 25],
    ['UTC', new Date(2025, 2, 30, 12), 24],
  ])('%s on %s is %i hours long', (tz, _d, hours) => {
    inZone(tz, () => {
      // The date is built again inside the zone, from its calendar fields.
      const d = new Date(_d.getFullYear(), _d.getMonth(), _d.getDate(), 12);
      const { start, end } = dayBounds(d);
      expect((end - start) / H).toBe(hours);
      expect(new Date(start).getHours()).toBe(0);
    });
  });
});

describe('clipSpansToDay', () => {
  const { start, end } = dayBounds(new Date(2025, 2, 7, 12));

  test('a span from 23:30 to 00:30 counts 30 minutes on each day', () => {
    const s = span(new Date(2025, 2, 6, 23, 30).getTime(), new Date(2025, 2, 7, 0, 30).getTime());
    const prev = dayBounds(new Date(2025, 2, 6, 12));
    expect(piecesTotal(clipSpansToDay([s], start, end))).toBe(30 * 60_000);
    expect(piecesTotal(clipSpansToDay([s], prev.start, prev.end))).toBe(30 * 60_000);
  });

  test('pieces keep their span; empty and outside pieces are dropped', () => {
    const inside = span(start + H, start + 2 * H);
    const empty = span(start + 3 * H, start + 3 * H);
    const reversed = span(start + 5 * H, start + 4 * H);
    const before = span(start - 2 * H, start - H);
    const endsAtMidnight = span(start - H, start);
    const pieces = clipSpansToDay([inside, empty, reversed, before, endsAtMidnight], start, end);
    expect(pieces).toEqual([{ span: inside, start: start + H, end: start + 2 * H }]);
  });

  test('a span over the whole day is cut to the day', () => {
    expect(piecesTotal(clipSpansToDay([span(start - 5 * H, end + 5 * H)], start, end))).toBe(24 * H);
  });

  test('on the spring-forward day a span over the whole day counts 23 hours', () => {
    const d = dayBounds(new Date(2025, 2, 30, 12));
    expect(piecesTotal(clipSpansToDay([span(d.start - H, d.end + H)], d.start, d.end))).toBe(23 * H);
  });

  test('overlapping spans are each counted in full', () => {
    const pieces = clipSpansToDay([span(start + H, start + 3 * H), span(start + 2 * H, start + 4 * H)], start, end);
    expect(piecesTotal(pieces)).toBe(4 * H);
  });
});

describe('selectedDate', () => {
  test.each([
    [new Date(2025, 2, 7, 0, 5), -1, '2025-03-06'],
    [new Date(2025, 2, 31, 0, 30), -1, '2025-03-30'],
    [new Date(2025, 2, 31, 23, 59), -2, '2025-03-29'],
    [new Date(2025, 0, 1, 0, 0), -1, '2024-12-31'],
    [new Date(2025, 9, 27, 0, 30), -1, '2025-10-26'],
  ])('from %s, offset %i is %s', (now, offset, key) => {
    expect(dateKey(selectedDate(offset, now))).toBe(key);
  });
});
