import { describe, expect, test } from 'vitest';
import { dateKey, dayLabel, formatClock, formatDuration } from '../../src/logic/format';

describe('formatDuration', () => {
  test.each([
    [-5, '0m'],
    [0, '0m'],
    [Number.NaN, '0m'],
    [59_999, '<1m'],
    [60_000, '1m'],
    [45 * 60_000, '45m'],
    [3_600_000, '1h 00m'],
    [61 * 60_000, '1h 01m'],
    [5_430_000, '1h 30m'],
    [25 * 3_600_000 + 59_999, '25h 00m'],
  ])('%s ms is %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatClock (Europe/Berlin)', () => {
  test.each([
    [Date.parse('2025-03-07T08:05:00Z'), '09:05'],
    ['2025-03-07T23:59:59Z', '00:59'],
    ['2025-07-01T12:00:00+02:00', '12:00'],
    [new Date(2025, 0, 1, 0, 0), '00:00'],
    ['not a time', '--:--'],
  ])('%s is %s', (t, text) => {
    expect(formatClock(t)).toBe(text);
  });
});

describe('dateKey', () => {
  test.each([
    [new Date(2025, 2, 7, 0, 0, 0), '2025-03-07'],
    [new Date(2025, 2, 7, 23, 59, 59), '2025-03-07'],
    [new Date(2025, 11, 31, 12), '2025-12-31'],
    [new Date(Date.parse('2025-03-06T23:30:00Z')), '2025-03-07'],
  ])('%s is %s', (d, key) => {
    expect(dateKey(d)).toBe(key);
  });
});

describe('dayLabel', () => {
  const now = new Date(2025, 2, 7, 0, 30);
  test.each([
    [new Date(2025, 2, 7, 23, 0), 'Today'],
    [new Date(2025, 2, 6, 0, 0), 'Yesterday'],
    [new Date(2025, 2, 6, 23, 59), 'Yesterday'],
  ])('%s is %s', (d, label) => {
    expect(dayLabel(d, now)).toBe(label);
  });

  test('older days show weekday, day and month in the default language', () => {
    const label = dayLabel(new Date(2025, 2, 3, 12), now);
    expect(label).toBe(new Date(2025, 2, 3, 12).toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' }));
    expect(label).toMatch(/Mon/);
    expect(label).toMatch(/3/);
  });

  test('yesterday across the first of a month and a clock change', () => {
    expect(dayLabel(new Date(2025, 2, 31, 12), new Date(2025, 3, 1, 0, 10))).toBe('Yesterday');
    expect(dayLabel(new Date(2025, 2, 30, 1), new Date(2025, 2, 31, 0, 10))).toBe('Yesterday');
  });
});
