import { describe, expect, test } from 'vitest';
import { readDayBlocks, readSnapshot, readSpans } from '../../src/data/read';
import { projectColour } from '../../src/look/theme';

const good = {
  key: 'b1',
  status: 'logged',
  startedAt: '2025-03-07T08:00:00Z',
  endedAt: '2025-03-07T09:00:00Z',
  minutes: 60,
  live: false,
  title: 'Work',
  apps: [{ name: 'Editor', extra: 1 }],
  project: { name: 'P', color: 'teal' },
  reason: 'rule',
};

describe('readDayBlocks', () => {
  test('a well-formed reply reads with its blocks', () => {
    const r = readDayBlocks({ blocks: [good], loggedMinutes: 60, reviewCount: 0, other: true });
    expect(r).toEqual({ blocks: [{ ...good, apps: [{ name: 'Editor' }] }], loggedMinutes: 60, reviewCount: 0 });
  });

  test('project, reason, apps and live may be absent', () => {
    const { project: _p, reason: _r, apps: _a, live: _l, ...bare } = good;
    expect(readDayBlocks({ blocks: [bare], loggedMinutes: 0, reviewCount: 1 })?.blocks[0]).toEqual({
      ...bare,
      live: false,
      apps: [],
      project: null,
      reason: null,
    });
  });

  test.each<[string, unknown]>([
    ['null', null],
    ['a list', []],
    ['an empty object', {}],
    ['blocks not a list', { blocks: {}, loggedMinutes: 0, reviewCount: 0 }],
    ['loggedMinutes missing', { blocks: [], reviewCount: 0 }],
    ['reviewCount a text', { blocks: [], loggedMinutes: 0, reviewCount: '1' }],
    ['a block that is null', { blocks: [null], loggedMinutes: 0, reviewCount: 0 }],
    ['a block without key', { blocks: [{ ...good, key: undefined }], loggedMinutes: 0, reviewCount: 0 }],
    ['a start that is no date', { blocks: [{ ...good, startedAt: 'soon' }], loggedMinutes: 0, reviewCount: 0 }],
    ['minutes a text', { blocks: [{ ...good, minutes: '5' }], loggedMinutes: 0, reviewCount: 0 }],
    ['apps not a list', { blocks: [{ ...good, apps: 'Editor' }], loggedMinutes: 0, reviewCount: 0 }],
    ['an app without name', { blocks: [{ ...good, apps: [{}] }], loggedMinutes: 0, reviewCount: 0 }],
    ['project without colour', { blocks: [{ ...good, project: { name: 'P' } }], loggedMinutes: 0, reviewCount: 0 }],
    ['reason a number', { blocks: [{ ...good, reason: 5 }], loggedMinutes: 0, reviewCount: 0 }],
    ['live a text', { blocks: [{ ...good, live: 'yes' }], loggedMinutes: 0, reviewCount: 0 }],
    ['title an object', { blocks: [{ ...good, title: { toString: 1 } }], loggedMinutes: 0, reviewCount: 0 }],
  ])('%s is not read', (_name, v) => {
    expect(readDayBlocks(v)).toBeNull();
  });
});

describe('other replies', () => {
  test('a snapshot must be an object and is a new object each time', () => {
    const v = { version: '1' };
    expect(readSnapshot(v)).not.toBe(v);
    expect(readSnapshot(v)).toEqual(v);
    expect(readSnapshot(null)).toBeNull();
    expect(readSnapshot('x')).toBeNull();
    expect(readSnapshot([])).toBeNull();
  });

  test('a day reply must be a list; entries that are not objects are dropped', () => {
    expect(readSpans({})).toBeNull();
    expect(readSpans([{ app: 'a' }, null, 3])).toEqual([{ app: 'a' }]);
  });
});

describe('projectColour', () => {
  test.each([
    ['blue', '#5B7CFA'],
    ['teal', '#1FA79A'],
    ['violet', '#9A6BE0'],
    ['rose', '#D9668C'],
    ['amber', '#C9A13B'],
    ['grey', '#7D8696'],
    ['purple', '#7D8696'],
    ['constructor', '#7D8696'],
    ['__proto__', '#7D8696'],
    ['Blue', '#7D8696'],
    [null, '#7D8696'],
  ])('%s is %s', (name, colour) => {
    expect(projectColour(name)).toBe(colour);
  });
});
