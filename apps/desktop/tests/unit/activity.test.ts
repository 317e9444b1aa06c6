import { describe, expect, test } from 'vitest';
import type { Snapshot, Span } from '../../src/data/types';
import {
  appCategory,
  appRows,
  browsersNeedingAccess,
  groupSpansByApp,
  headerStatus,
  needsAttention,
  spanDetail,
  spanLabel,
} from '../../src/logic/activity';
import type { Piece } from '../../src/logic/day';

const span = (p: Partial<Span>): Span => ({
  kind: 'app',
  app: 'Editor',
  bundleId: 'editor',
  context: {},
  browser: false,
  private: false,
  startedAt: 0,
  endedAt: 0,
  ...p,
});
const piece = (p: Partial<Span>, ms: number): Piece => ({ span: span(p), start: 0, end: ms });
const MIN = 60_000;

describe('appCategory', () => {
  test.each([
    ['Warp', undefined, false, 'Code', 'blue'],
    ['iTerm2', undefined, false, 'Other', 'grey'],
    ['iTerm', undefined, false, 'Code', 'blue'],
    ['GNOME Terminal', undefined, false, 'Code', 'blue'],
    ['Microsoft Word', undefined, false, 'Office', 'amber'],
    ['Wordle', undefined, false, 'Other', 'grey'],
    ['Firefox', 'meeting', true, 'Meeting', 'rose'],
    ['Claude', 'ai', false, 'AI', 'violet'],
    ['Editor', 'code', false, 'Code', 'blue'],
    ['Figma', 'design', false, 'Design', 'rose'],
    ['Mail', 'mail', false, 'Office', 'amber'],
    ['Linear', 'planning', false, 'Office', 'amber'],
    ['Microsoft Teams', 'ai', false, 'AI', 'violet'],
    ['Firefox', undefined, true, 'Web', 'teal'],
    ['Firefox', 'browser', true, 'Web', 'teal'],
    ['Terminal', undefined, true, 'Code', 'blue'],
    ['Notes', 'unknown', false, 'Other', 'grey'],
  ])('%s (%s, browser %s) is %s', (app, category, browser, label, colour) => {
    expect(appCategory(app, category, browser)).toEqual({ label, colour });
  });
});

describe('groupSpansByApp', () => {
  test('one group per bundle id, first name and category, meeting wins, largest first', () => {
    const groups = groupSpansByApp([
      piece({ bundleId: 'a', app: 'Alpha', context: { category: 'code' } }, 5 * MIN),
      piece({ bundleId: 'b', app: 'Beta' }, 2 * MIN),
      piece({ bundleId: 'a', app: 'Alpha renamed', context: { category: 'design' } }, 1 * MIN),
      piece({ bundleId: 'b', app: 'Beta', kind: 'meeting', browser: true }, 10 * MIN),
      piece({ bundleId: 'b', app: 'Beta', context: { category: 'docs' } }, 1 * MIN),
    ]);
    expect(groups).toEqual([
      { key: 'b', app: 'Beta', category: 'meeting', browser: true, ms: 13 * MIN },
      { key: 'a', app: 'Alpha', category: 'code', browser: false, ms: 6 * MIN },
    ]);
  });
});

describe('appRows', () => {
  test('a 90-second app and 5 minutes of Dock make one rest row of 6m 30s', () => {
    const r = appRows([piece({ bundleId: 'x', app: 'Quick' }, 90_000), piece({ bundleId: 'dock', app: 'Dock' }, 5 * MIN)], new Set());
    expect(r.rows).toEqual([]);
    expect(r.rest).toBe(6.5 * MIN);
    expect(r.scale).toBe(6.5 * MIN);
  });

  test('rows of two minutes and more, system apps in any case go to the rest, marks for browsers', () => {
    const r = appRows(
      [
        piece({ bundleId: 'ff', app: 'Firefox', browser: true }, 30 * MIN),
        piece({ bundleId: 'ed', app: 'Editor', context: { category: 'code' } }, 2 * MIN),
        piece({ bundleId: 'spot', app: 'SPOTLIGHT' }, 20 * MIN),
        piece({ bundleId: 'short', app: 'Short' }, 2 * MIN - 1),
      ],
      new Set(['ff']),
    );
    expect(r.rows.map((x) => [x.app, x.label, x.colour, x.marked])).toEqual([
      ['Firefox', 'Web', 'teal', true],
      ['Editor', 'Code', 'blue', false],
    ]);
    expect(r.rest).toBe(22 * MIN - 1);
    expect(r.scale).toBe(30 * MIN);
  });

  test('no pieces: no rows, no rest, scale 1', () => {
    expect(appRows([], new Set())).toEqual({ rows: [], rest: 0, scale: 1 });
  });
});

describe('spanLabel and spanDetail', () => {
  const web = { url: 'https://x.test', item: { type: 'issue', key: 'ABC-1', title: 'Fix it' } };
  test.each<[string, Partial<Span>, string | null, string | null]>([
    ['private span', { private: true, title: 'secret', context: { label: 'L' } }, null, null],
    ['app with title', { title: 'notes.txt' }, 'notes.txt', null],
    ['app with label', { title: 'notes.txt', context: { label: 'L' } }, 'notes.txt', 'L'],
    ['browser window', { browser: true, title: 'Some page' }, null, null],
    ['meeting', { kind: 'meeting', title: 'Call' }, 'Call', null],
    ['web', { kind: 'web', browser: true, title: 'T', context: { label: 'Board', web } }, 'Board', 'Board · ABC-1 Fix it'],
    ['web without label', { kind: 'web', context: { web } }, null, 'ABC-1 Fix it'],
    ['web item equal to label', { kind: 'web', context: { label: 'ABC-1 Fix it', web } }, 'ABC-1 Fix it', 'ABC-1 Fix it'],
    ['web without item', { kind: 'web', context: { label: 'Board', web: { url: '' } } }, 'Board', 'Board'],
    ['code title differs', { kind: 'code', title: 'Refactor', context: { label: 'kelvo' } }, 'kelvo', 'kelvo · Refactor'],
    ['code title same', { kind: 'code', title: 'kelvo', context: { label: 'kelvo' } }, 'kelvo', 'kelvo'],
    ['code without label', { kind: 'code', title: 'Refactor' }, 'Refactor', 'Refactor'],
    ['web without label, with a title', { kind: 'web', browser: true, title: 'T', context: { web } }, 'T', 'ABC-1 Fix it'],
    ['code without title', { kind: 'code', context: { label: 'kelvo' } }, 'kelvo', 'kelvo'],
  ])('%s', (_name, p, label, detail) => {
    expect(spanLabel(span(p))).toBe(label);
    expect(spanDetail(span(p))).toBe(detail);
  });
});

describe('snapshot-derived values', () => {
  const base: Snapshot = {
    version: '2.3.0',
    platform: 'darwin',
    prefs: { paused: false, privateApps: [], launchAtLogin: true, beta: false, agentContext: true },
    open: null,
    idle: false,
    canReadTitles: true,
    connection: null,
    pairing: null,
    sync: {},
    outboxSize: 0,
    knownApps: [],
    browsers: [
      { bundleId: 'a', app: 'A', access: 'granted' },
      { bundleId: 'b', app: 'B', access: 'denied' },
      { bundleId: 'c', app: 'C', access: 'unsupported' },
      { bundleId: 'd', app: 'D', access: 'not-asked' },
    ],
  };

  test('browsers needing access, only on macOS', () => {
    expect(browsersNeedingAccess(base).map((b) => b.bundleId)).toEqual(['b', 'd']);
    expect(browsersNeedingAccess({ ...base, platform: 'linux' })).toEqual([]);
  });

  test.each<[Partial<Snapshot>, string, string]>([
    [{ prefs: { ...base.prefs, paused: true }, idle: true }, 'Paused', 'muted'],
    [{ idle: true }, 'Away', 'muted'],
    [{}, 'Tracking', 'live'],
  ])('status of %o', (p, label, tone) => {
    expect(headerStatus({ ...base, ...p })).toEqual({ label, tone });
  });

  test.each<[Partial<Snapshot>, boolean]>([
    [{ platform: 'linux' }, false],
    [{}, true],
    [{ platform: 'linux', canReadTitles: false }, true],
    [{ platform: 'linux', sync: { lastError: 'HTTP 500' } }, true],
    [{ platform: 'linux', sync: { lastError: null } }, false],
  ])('attention for %o is %s', (p, attention) => {
    expect(needsAttention({ ...base, ...p })).toBe(attention);
  });
});
