import { describe, expect, test } from 'vitest';
import { blocksPlan, countSettingsSelection, type BetaCounter } from '../../src/data/refresh';

describe('blocksPlan', () => {
  const last = { date: '2025-03-07', connected: true, at: 1_000_000 };
  test.each<[typeof last | null, string, boolean, number, string]>([
    [null, '2025-03-07', false, 0, 'reload'],
    [last, '2025-03-07', true, 1_000_000, 'skip'],
    [last, '2025-03-07', true, 1_059_999, 'skip'],
    [last, '2025-03-07', true, 1_060_000, 'refresh'],
    [last, '2025-03-06', true, 1_000_001, 'reload'],
    [last, '2025-03-07', false, 1_000_001, 'reload'],
    [last, '2025-03-06', false, 1_200_000, 'reload'],
  ])('last %o, %s, connected %s at %i: %s', (l, date, connected, now, plan) => {
    expect(blocksPlan(l, date, connected, now)).toBe(plan);
  });
});

describe('countSettingsSelection', () => {
  function run(times: number[]): boolean[] {
    let counter: BetaCounter | null = null;
    return times.map((t) => {
      const r = countSettingsSelection(counter, t);
      counter = r.counter;
      return r.unlocked;
    });
  }

  test('five selections within six seconds unlock on the fifth', () => {
    expect(run([0, 1000, 2000, 3000, 6000])).toEqual([false, false, false, false, true]);
  });

  test('four do nothing', () => {
    expect(run([0, 100, 200, 300])).toEqual([false, false, false, false]);
  });

  test('a fifth selection 6.5 s after the first starts a new count', () => {
    expect(run([0, 1000, 2000, 3000, 6500, 6600, 6700, 6800])).toEqual([false, false, false, false, false, false, false, false]);
    expect(run([0, 1000, 2000, 3000, 6500, 6600, 6700, 6800, 6900])).toEqual([...Array(8).fill(false), true]);
  });

  test('the counter empties after an unlock', () => {
    expect(countSettingsSelection({ first: 0, count: 4 }, 10)).toEqual({ counter: null, unlocked: true });
  });
});
