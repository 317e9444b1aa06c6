import { describe, expect, test } from 'vitest';
import type { Span } from '../../src/data/types';
import type { Piece } from '../../src/logic/day';
import {
  buildLocalBlocks,
  cluesOf,
  mergeIntervals,
  normalizeIssueKey,
  registrableDomain,
  repoKey,
  repoLabel,
  toActivityRows,
  unionLength,
} from '../../src/logic/localBlocks';

const at = (hhmm: string) => new Date(`2025-03-07T${hhmm}:00+01:00`).getTime();

/** A clipped piece of a span, with its app and context. */
function piece(app: string, from: string, to: string, p: Partial<Span> = {}): Piece {
  const span: Span = {
    kind: 'app',
    app,
    bundleId: app.toLowerCase(),
    context: {},
    browser: false,
    private: false,
    startedAt: at(from),
    endedAt: at(to),
    ...p,
  };
  return { span, start: at(from), end: at(to) };
}
const repo = (name: string): Partial<Span> => ({ kind: 'code', context: { code: { repo: name, remote: `github.com/acme/${name}` } } });
const site = (host: string): Partial<Span> => ({ kind: 'web', browser: true, context: { web: { url: `https://${host}/x` } } });
const summary = (pieces: Piece[], now = at('23:00')) =>
  buildLocalBlocks(pieces, now).map((b) => [b.title, b.minutes, new Date(b.startedAt).getTime(), new Date(b.endedAt).getTime()]);

describe('normalizeIssueKey', () => {
  test.each([
    ['  abc-123 ', 'ABC-123'],
    ['A_B2-7', 'A_B2-7'],
    ['A-1', null],
    ['ABC-12345678', null],
    ['1AB-2', null],
    ['ABC_', null],
    ['ABCDEFGHIJKLMNOPQRST-1', 'ABCDEFGHIJKLMNOPQRST-1'],
    ['ABCDEFGHIJKLMNOPQRSTU-1', null],
    ['AB-1 extra', null],
    [null, null],
  ])('%s gives %s', (text, key) => {
    expect(normalizeIssueKey(text)).toBe(key);
  });
});

describe('registrableDomain', () => {
  test.each([
    ['WWW.Example.COM:8443', 'example.com'],
    ['Example.co.uk', 'example.co.uk'],
    ['shop.example.co.uk', 'example.co.uk'],
    ['a.b.example.co.uk', 'example.co.uk'],
    ['example.com.', 'example.com'],
    ['docs.example.com', 'example.com'],
    ['10.0.0.1', '10.0.0.1'],
    ['intranet', 'intranet'],
    ['[::1]', '[::1]'],
    ['atlassian.net', 'atlassian.net'],
    ['acme.atlassian.net', 'acme.atlassian.net'],
    ['jira.acme.atlassian.net', 'acme.atlassian.net'],
    ['x.y.acme.github.io', 'acme.github.io'],
    ['team.slack.com', 'team.slack.com'],
    ['www.example.or.at', 'example.or.at'],
    ['foo.example.com.au', 'example.com.au'],
  ])('%s gives %s', (host, name) => {
    expect(registrableDomain(host)).toBe(name);
  });
});

describe('repository keys and labels', () => {
  test.each([
    ['https://github.com/Owner/Tool.git', null, 'tool'],
    ['git@github.com:owner/Name.GIT', null, 'name'],
    ['', 'Folder', 'folder'],
    ['///', ' Folder ', 'folder'],
    [null, null, null],
    [null, '  ', null],
  ])('repoKey(%s, %s) is %s', (remote, repoName, key) => {
    expect(repoKey(remote, repoName)).toBe(key);
  });

  test.each([
    ['host:owner/name', 'owner/name'],
    ['https://host/owner/name.git', 'host/owner/name'],
    ['github.com/acme/tool', 'acme/tool'],
    ['owner/name', 'owner/name'],
  ])('repoLabel(%s) is %s', (remote, label) => {
    expect(repoLabel(remote)).toBe(label);
  });
});

describe('clues', () => {
  test('a private row has only its app clue, even with a host', () => {
    const [row] = toActivityRows([piece('Firefox', '10:00', '10:05', { ...site('github.com'), private: true })]);
    expect(row.host).toBeNull();
    expect(cluesOf({ ...row, host: 'github.com' })).toEqual([{ kind: 'app', value: 'firefox', label: 'Firefox' }]);
  });

  test('a web row with an issue and a remote yields issue, repo, site, app in that order', () => {
    const [row] = toActivityRows([
      piece(' Firefox ', '10:00', '10:05', {
        kind: 'web',
        context: { web: { url: 'https://www.github.com/acme/tool/issues/1', projectKey: 'AB', remote: 'github.com/acme/tool', item: { type: 'issue', key: 'ab-12' } } },
      }),
    ]);
    expect(cluesOf(row).map((c) => `${c.kind}:${c.value}:${c.label}`)).toEqual([
      'issue:AB-12:AB-12',
      'repo:tool:acme/tool',
      'site:github.com:github.com',
      'app:firefox: Firefox ',
    ]);
  });

  test('an item key counts as an issue only with a project key; a url that does not parse gives no site', () => {
    const [row] = toActivityRows([piece('F', '10:00', '10:05', { kind: 'web', context: { web: { url: 'not a url', item: { type: 'issue', key: 'AB-1' } } } })]);
    expect(cluesOf(row).map((c) => c.kind)).toEqual(['app']);
  });

  test('a document differing from the repository is a clue of its own', () => {
    const [row] = toActivityRows([piece('Ed', '10:00', '10:05', repo('tool'))]);
    expect(cluesOf({ ...row, document: ' Plan.md ' }).map((c) => `${c.kind}:${c.value}`)).toEqual([
      'repo:tool',
      'document:plan.md',
      'app:ed',
    ]);
    expect(cluesOf({ ...row, document: 'TOOL' }).map((c) => c.kind)).toEqual(['repo', 'app']);
  });
});

describe('intervals', () => {
  test.each<[Array<[number, number]>, number, Array<[number, number]>]>([
    [[[5, 6], [1, 3], [2, 4]], 0, [[1, 4], [5, 6]]],
    [[[5, 6], [1, 3]], 2, [[1, 6]]],
    [[[1, 3], [4, 6]], 0, [[1, 3], [4, 6]]],
    [[[3, 3], [5, 4], [1, 10], [2, 3]], 0, [[1, 10]]],
  ])('%o with tolerance %i', (intervals, tol, merged) => {
    expect(mergeIntervals(intervals, tol)).toEqual(merged);
  });

  test('union length counts overlaps once', () => {
    expect(unionLength([[0, 10], [5, 15], [20, 25]])).toBe(20);
  });
});

describe('buildLocalBlocks', () => {
  test('two bursts of one app twelve minutes apart stay two 4-minute blocks', () => {
    expect(summary([piece('Editor', '10:00', '10:04'), piece('Editor', '10:16', '10:20')])).toEqual([
      ['Editor', 4, at('10:00'), at('10:04')],
      ['Editor', 4, at('10:16'), at('10:20')],
    ]);
  });

  test('the same bursts about one repository join into one block of 8 minutes', () => {
    expect(summary([piece('Editor', '10:00', '10:04', repo('tool')), piece('Editor', '10:16', '10:20', repo('tool'))])).toEqual([
      ['acme/tool', 8, at('10:00'), at('10:20')],
    ]);
  });

  test('one slot of other work does not cut a block about a repository; two neighbouring slots do', () => {
    const one = [piece('Ed', '10:00', '10:30', repo('tool')), piece('Web', '10:30', '10:35', site('news.test')), piece('Ed', '10:35', '11:00', repo('tool'))];
    expect(summary(one)).toEqual([['acme/tool', 60, at('10:00'), at('11:00')]]);
    const two = [piece('Ed', '10:00', '10:30', repo('tool')), piece('Web', '10:30', '10:40', site('news.test')), piece('Ed', '10:40', '11:10', repo('tool'))];
    expect(summary(two)).toEqual([
      ['acme/tool', 30, at('10:00'), at('10:30')],
      ['news.test', 10, at('10:30'), at('10:40')],
      ['acme/tool', 30, at('10:40'), at('11:10')],
    ]);
  });

  test('slots without a dominant clue match any block; slots without clues only a clueless block', () => {
    // Ten minutes of three sites: in each slot every site has a third of the time, or one has most.
    const sites = (shares: number[]) =>
      [0, 1].flatMap((slot) => {
        let t = at('10:20') + slot * 300_000;
        return shares.map((share, i) => {
          const p = piece('Web', '10:20', '10:25', site(`s${i}.test`));
          const start = t;
          t += share * 1000;
          return { span: { ...p.span, startedAt: start, endedAt: t }, start, end: t };
        });
      });
    const around = (middle: Piece[]) => [piece('Ed', '10:00', '10:20', repo('tool')), ...middle, piece('Ed', '10:30', '10:50', repo('tool'))];
    expect(summary(around(sites([100, 100, 100])))).toEqual([['acme/tool', 50, at('10:00'), at('10:50')]]);
    expect(summary(around(sites([50, 200, 50]))).map((b) => b[0])).toEqual(['acme/tool', 's1.test', 'acme/tool']);

    const clueless = [piece('Ed', '10:00', '10:20', repo('tool')), piece('Notes', '10:20', '10:30'), piece('Ed', '10:30', '10:50', repo('tool'))];
    expect(summary(clueless).map((b) => b[0])).toEqual(['acme/tool', 'Notes', 'acme/tool']);
    const plain = [piece('Notes', '10:00', '10:20'), piece('Mail', '10:20', '10:30'), piece('Notes', '10:30', '10:50')];
    expect(summary(plain)).toEqual([['Notes, Mail', 50, at('10:00'), at('10:50')]]);
  });

  test('a short block joins its nearest neighbour', () => {
    const pieces = [piece('Ed', '10:00', '10:30', repo('tool')), piece('Web', '10:30', '10:38', site('docs.test')), piece('Mail', '11:30', '12:00')];
    expect(summary(pieces)).toEqual([
      ['acme/tool', 38, at('10:00'), at('10:38')],
      ['Mail', 30, at('11:30'), at('12:00')],
    ]);
  });

  test('blocks under three minutes are left out', () => {
    expect(summary([piece('Ed', '10:00', '10:02'), piece('Ed', '12:00', '12:03')])).toEqual([['Ed', 3, at('12:00'), at('12:03')]]);
  });

  test('a block that ended 4 minutes ago is live, 6 minutes ago is not', () => {
    const pieces = [piece('Ed', '10:00', '10:30')];
    expect(buildLocalBlocks(pieces, at('10:34'))[0].live).toBe(true);
    expect(buildLocalBlocks(pieces, at('10:36'))[0].live).toBe(false);
  });

  test('a top content clue under 20 % of the time titles the block after its first two apps', () => {
    const pieces = [piece('Editor', '10:00', '10:10'), piece('Web', '10:10', '10:11', site('docs.test')), piece('Mail', '10:11', '10:20')];
    expect(summary(pieces)).toEqual([['Editor, Mail', 20, at('10:00'), at('10:20')]]);
    const more = [piece('Editor', '10:00', '10:10'), piece('Web', '10:10', '10:15', site('docs.test')), piece('Mail', '10:15', '10:20')];
    expect(summary(more)[0][0]).toBe('docs.test');
  });

  test('on equal time the higher-ranked clue leads: an issue before its repository', () => {
    const p = piece('Firefox', '10:00', '10:30', {
      kind: 'web',
      browser: true,
      context: { web: { url: 'https://acme.atlassian.net/browse/AB-12', projectKey: 'AB', remote: 'github.com/acme/tool', item: { type: 'issue', key: 'AB-12' } } },
    });
    expect(summary([p])[0][0]).toBe('AB-12');
  });

  test('a block has the local form: review, key, ISO times, apps by time (at most four), no project', () => {
    const pieces = ['A', 'B', 'C', 'D', 'E'].map((app, i) => piece(app, `10:${String(i * 6).padStart(2, '0')}`, `10:${String(i * 6 + 6 - i).padStart(2, '0')}`));
    const [b] = buildLocalBlocks(pieces, at('23:00'));
    expect(b).toEqual({
      key: `b${at('10:00')}`,
      status: 'review',
      startedAt: '2025-03-07T09:00:00.000Z',
      endedAt: new Date(at('10:26')).toISOString(),
      minutes: 20,
      live: false,
      title: 'A, B',
      apps: [{ name: 'A' }, { name: 'B' }, { name: 'C' }, { name: 'D' }],
      project: null,
      reason: null,
    });
  });

  test('no pieces, no blocks', () => {
    expect(buildLocalBlocks([], at('10:00'))).toEqual([]);
  });
});
