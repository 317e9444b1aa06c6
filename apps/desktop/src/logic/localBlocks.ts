// Blocks built in the page from the day's spans, shown when the server's blocks cannot
// be had. The day is cut into 5-minute slots; each slot is keyed by the clues that
// dominate it (issue, repository, document, site, else app); a block ends after a pause
// or when two slots in a row miss its clues; short blocks then join their nearest
// neighbour and neighbours with the same lead join each other.
import type { Block } from '../data/types';
import type { Piece } from './day';

export const SLOT_MS = 300_000;
const GAP_SLOTS = 2;
const CHANGE_SLOTS = 2;
const SHORT_BLOCK_MS = 600_000;
const NEIGHBOUR_GAP_MS = 600_000;
const SAME_LEAD_GAP_MS = 1_800_000;
const DOMINANCE_SHARE = 0.35;
const LEAD_SHARE = 0.2;
const LIVE_WINDOW_MS = 300_000;
const MINIMUM_BLOCK_MS = 180_000;
export const NO_CLUE = '∅';

export interface ActivityRow {
  app: string;
  isPrivate: boolean;
  host: string | null;
  repo: string | null;
  remote: string | null;
  issue: string | null;
  document: string | null;
  start: number;
  end: number;
}

export type ClueKind = 'issue' | 'repo' | 'document' | 'site' | 'app';
export interface Clue {
  kind: ClueKind;
  value: string;
  label: string;
}
const RANK: Record<ClueKind, number> = { issue: 5, repo: 4, document: 3, site: 2, app: 1 };
const clueId = (c: Clue) => `${c.kind}:${c.value}`;

export const SHARED_HOSTING_SUFFIXES: readonly string[] = [
  'atlassian.net',
  'sharepoint.com',
  'visualstudio.com',
  'github.io',
  'gitlab.io',
  'azurewebsites.net',
  'herokuapp.com',
  'vercel.app',
  'netlify.app',
  'pages.dev',
  'myshopify.com',
  'zendesk.com',
  'slack.com',
  'webflow.io',
  'notion.site',
];

export const COUNTRY_SUFFIXES: readonly string[] = [
  'co.uk', 'org.uk', 'ac.uk', 'gov.uk',
  'com.au', 'net.au', 'org.au',
  'co.nz', 'co.jp', 'com.br', 'com.cn', 'co.in', 'co.za', 'com.mx', 'com.tr', 'co.kr', 'com.sg', 'com.hk',
  'co.at', 'or.at',
];

const nonEmpty = (s: string | null | undefined): s is string => typeof s === 'string' && s !== '';

// ---- small helpers -------------------------------------------------------------------

export type Interval = [number, number];

export function mergeIntervals(intervals: readonly Interval[], tolerance: number): Interval[] {
  const sorted = intervals.filter(([s, e]) => e > s).sort((a, b) => a[0] - b[0]);
  const out: Interval[] = [];
  for (const [s, e] of sorted) {
    const last = out[out.length - 1];
    if (last && s - last[1] <= tolerance) last[1] = Math.max(last[1], e);
    else out.push([s, e]);
  }
  return out;
}

export function unionLength(intervals: readonly Interval[]): number {
  return mergeIntervals(intervals, 0).reduce((sum, [s, e]) => sum + (e - s), 0);
}

export function normalizeIssueKey(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const t = text.trim().toUpperCase();
  return /^[A-Z][A-Z0-9_]{1,19}-[0-9]{1,7}$/.test(t) ? t : null;
}

export function registrableDomain(host: string): string {
  let h = host.trim().toLowerCase().replace(/:\d+$/, '');
  if (h.startsWith('www.')) h = h.slice(4);
  if (h.endsWith('.')) h = h.slice(0, -1);
  if (!h.includes('.') || /^[\d.]+$/.test(h) || h.includes(':')) return h;
  const labels = h.split('.');
  for (const suffix of SHARED_HOSTING_SUFFIXES) {
    if (h === suffix) return h;
    if (h.endsWith('.' + suffix)) return labels.slice(-(suffix.split('.').length + 1)).join('.');
  }
  return labels.slice(COUNTRY_SUFFIXES.includes(labels.slice(-2).join('.')) ? -3 : -2).join('.');
}

const remoteParts = (remote: string) => remote.replace(/\.git$/i, '').split(/[/:]/).filter(nonEmpty);

export function repoKey(remote: string | null, repo: string | null): string | null {
  let v = '';
  const last = nonEmpty(remote) ? remoteParts(remote).pop() : undefined;
  if (last !== undefined) v = last;
  else if (nonEmpty(repo)) v = repo;
  v = v.trim().toLowerCase();
  return v === '' ? null : v;
}

export function repoLabel(remote: string): string {
  const parts = remoteParts(remote);
  return (parts.length >= 3 ? parts.slice(1) : parts).join('/');
}

function hostOf(url: string | undefined): string | null {
  if (!nonEmpty(url)) return null;
  try {
    const h = new URL(url).hostname;
    return h === '' ? null : h;
  } catch {
    return null;
  }
}

export function toActivityRows(pieces: readonly Piece[]): ActivityRow[] {
  return pieces.map(({ span, start, end }) => {
    const web = span.context?.web;
    const code = span.context?.code;
    return {
      app: span.app,
      isPrivate: span.private,
      host: span.private ? null : hostOf(web?.url),
      repo: code?.repo ?? null,
      remote: code?.remote ?? web?.remote ?? null,
      issue: nonEmpty(web?.projectKey) ? normalizeIssueKey(web?.item?.key) : null,
      document: null,
      start,
      end,
    };
  });
}

export function cluesOf(row: ActivityRow): Clue[] {
  const app: Clue = { kind: 'app', value: row.app.trim().toLowerCase(), label: row.app };
  if (row.isPrivate) return [app];
  const clues: Clue[] = [];
  const issue = normalizeIssueKey(row.issue);
  if (issue) clues.push({ kind: 'issue', value: issue, label: issue });
  const repo = repoKey(row.remote, row.repo);
  if (repo) {
    const label = nonEmpty(row.remote) ? repoLabel(row.remote) : nonEmpty(row.repo) ? row.repo : repo;
    clues.push({ kind: 'repo', value: repo, label });
  }
  const doc = row.document?.trim() ?? '';
  if (doc !== '' && doc.toLowerCase() !== repo) clues.push({ kind: 'document', value: doc.toLowerCase(), label: doc });
  if (row.host) {
    const site = registrableDomain(row.host);
    if (site !== '') clues.push({ kind: 'site', value: site, label: site });
  }
  clues.push(app);
  return clues;
}

// ---- totals ----------------------------------------------------------------------------

interface SlotPiece {
  row: ActivityRow;
  s: number;
  e: number;
}

export interface ClueTotal {
  clue: Clue;
  total: number;
}

/** Time per content clue; the map keeps the order in which clues were first seen. */
function clueTotals(pieces: readonly SlotPiece[]): Map<string, ClueTotal> {
  const totals = new Map<string, ClueTotal>();
  for (const p of pieces) {
    for (const clue of cluesOf(p.row)) {
      if (clue.kind === 'app') continue;
      const id = clueId(clue);
      const t = totals.get(id);
      if (t) t.total += p.e - p.s;
      else totals.set(id, { clue, total: p.e - p.s });
    }
  }
  return totals;
}

function topClue(totals: ReadonlyMap<string, ClueTotal>): ClueTotal | null {
  let best: ClueTotal | null = null;
  for (const t of totals.values()) {
    if (!best || t.total > best.total || (t.total === best.total && RANK[t.clue.kind] > RANK[best.clue.kind])) best = t;
  }
  return best;
}

const piecesLength = (pieces: readonly SlotPiece[]) => unionLength(pieces.map((p) => [p.s, p.e] as Interval));

// ---- segmentation ----------------------------------------------------------------------

interface Slot {
  index: number;
  keys: Set<string> | 'any';
  pieces: SlotPiece[];
  totals: Map<string, ClueTotal>;
}

interface RawBlock {
  pieces: SlotPiece[];
  ranges: Interval[];
}

export interface BlockSummary {
  key: string;
  start: number;
  end: number;
  minutes: number;
  active: number;
  lead: Clue;
  topApp: Clue;
  apps: Array<{ name: string; minutes: number }>;
  live: boolean;
}

function buildSlots(rows: readonly ActivityRow[]): Slot[] {
  const byIndex = new Map<number, SlotPiece[]>();
  for (const row of rows) {
    if (!(row.end > row.start)) continue;
    for (let i = Math.floor(row.start / SLOT_MS); i * SLOT_MS < row.end; i++) {
      const s = Math.max(row.start, i * SLOT_MS);
      const e = Math.min(row.end, (i + 1) * SLOT_MS);
      if (e <= s) continue;
      const list = byIndex.get(i);
      if (list) list.push({ row, s, e });
      else byIndex.set(i, [{ row, s, e }]);
    }
  }
  return [...byIndex.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([index, pieces]) => {
      const active = piecesLength(pieces);
      const totals = clueTotals(pieces);
      const ids = [...totals].filter(([, t]) => t.total >= active * DOMINANCE_SHARE).map(([id]) => id);
      const keys: Slot['keys'] = ids.length > 0 ? new Set(ids) : totals.size > 0 ? 'any' : new Set([NO_CLUE]);
      return { index, keys, pieces, totals };
    });
}

function blockKeys(totals: ReadonlyMap<string, number>): Set<string> {
  const max = Math.max(0, ...totals.values());
  if (max <= 0) return new Set([NO_CLUE]);
  return new Set([...totals].filter(([, t]) => t * 2 >= max).map(([id]) => id));
}

const matches = (slot: Slot, keys: ReadonlySet<string>) =>
  slot.keys === 'any' || [...slot.keys].some((k) => keys.has(k));

function mergeBlocks(a: RawBlock, b: RawBlock): RawBlock {
  return { pieces: [...a.pieces, ...b.pieces], ranges: mergeIntervals([...a.ranges, ...b.ranges], NEIGHBOUR_GAP_MS) };
}

const firstStart = (b: RawBlock) => b.ranges[0][0];
const lastEnd = (b: RawBlock) => b.ranges[b.ranges.length - 1][1];

function cutSlots(slots: readonly Slot[]): RawBlock[] {
  const blocks: RawBlock[] = [];
  let current: Slot[] = [];
  let totals = new Map<string, number>();
  const close = () => {
    if (current.length === 0) return;
    const pieces = current.flatMap((s) => s.pieces);
    const start = Math.min(...pieces.map((p) => p.s));
    const end = Math.max(...pieces.map((p) => p.e));
    blocks.push({ pieces, ranges: [[start, end]] });
  };
  slots.forEach((slot, i) => {
    const last = current[current.length - 1];
    let cut = false;
    if (last && slot.index - last.index - 1 >= GAP_SLOTS) {
      cut = true;
    } else if (last) {
      const keys = blockKeys(totals);
      let run = 0;
      for (let j = i; j < slots.length; j++) {
        if (j > i && slots[j].index !== slots[j - 1].index + 1) break;
        if (matches(slots[j], keys)) break;
        run++;
      }
      cut = run >= CHANGE_SLOTS;
    }
    if (cut) {
      close();
      current = [];
      totals = new Map();
    }
    current.push(slot);
    for (const [id, t] of slot.totals) totals.set(id, (totals.get(id) ?? 0) + t.total);
  });
  close();
  return blocks;
}

function joinShortBlocks(blocks: RawBlock[]): RawBlock[] {
  for (;;) {
    let at = -1;
    let bestGap = Infinity;
    const consider = (pair: number, gap: number) => {
      if (gap < NEIGHBOUR_GAP_MS && gap < bestGap) {
        at = pair;
        bestGap = gap;
      }
    };
    for (let i = 0; i < blocks.length; i++) {
      const b = blocks[i];
      if (piecesLength(b.pieces) >= SHORT_BLOCK_MS) continue;
      if (i > 0) consider(i - 1, firstStart(b) - lastEnd(blocks[i - 1]));
      if (i + 1 < blocks.length) consider(i, firstStart(blocks[i + 1]) - lastEnd(b));
    }
    if (at < 0) return blocks;
    blocks = [...blocks.slice(0, at), mergeBlocks(blocks[at], blocks[at + 1]), ...blocks.slice(at + 2)];
  }
}

function joinSameLead(blocks: readonly RawBlock[]): RawBlock[] {
  const out: RawBlock[] = [];
  for (const b of blocks) {
    const prev = out[out.length - 1];
    if (prev && firstStart(b) - lastEnd(prev) < SAME_LEAD_GAP_MS) {
      const a = topClue(clueTotals(prev.pieces));
      const c = topClue(clueTotals(b.pieces));
      if (a && c && clueId(a.clue) === clueId(c.clue)) {
        out[out.length - 1] = mergeBlocks(prev, b);
        continue;
      }
    }
    out.push(b);
  }
  return out;
}

export function summarizeBlock(pieces: readonly SlotPiece[], ranges: readonly Interval[], now: number): BlockSummary {
  const start = Math.min(...ranges.map((r) => r[0]));
  const end = Math.max(...ranges.map((r) => r[1]));
  const active = piecesLength(pieces);
  const byStart = [...pieces].sort((a, b) => a.s - b.s);
  const appTotals = new Map<string, ClueTotal>();
  const appNames = new Map<string, number>();
  for (const p of byStart) {
    const clue = cluesOf(p.row).find((c) => c.kind === 'app') as Clue;
    const id = clueId(clue);
    const t = appTotals.get(id);
    if (t) t.total += p.e - p.s;
    else appTotals.set(id, { clue, total: p.e - p.s });
    appNames.set(p.row.app, (appNames.get(p.row.app) ?? 0) + (p.e - p.s));
  }
  let topApp: ClueTotal | null = null;
  for (const t of appTotals.values()) if (!topApp || t.total > topApp.total) topApp = t;
  const top = topClue(clueTotals(pieces));
  const lead = top && top.total >= active * LEAD_SHARE ? top.clue : (topApp as ClueTotal).clue;
  const apps = [...appNames]
    .sort((a, b) => b[1] - a[1])
    .map(([name, ms]) => ({ name, minutes: Math.round(ms / 60_000) }));
  return {
    key: `b${start}`,
    start,
    end,
    minutes: Math.round(active / 60_000),
    active,
    lead,
    topApp: (topApp as ClueTotal).clue,
    apps,
    live: now - end <= LIVE_WINDOW_MS,
  };
}

export function segmentActivity(rows: readonly ActivityRow[], now: number, minimum: number): BlockSummary[] {
  const blocks = joinSameLead(joinShortBlocks(cutSlots(buildSlots(rows))));
  return blocks.map((b) => summarizeBlock(b.pieces, b.ranges, now)).filter((s) => s.active >= minimum);
}

function blockTitle(s: BlockSummary): string {
  if (s.lead.kind !== 'app') return s.lead.label;
  if (s.apps.length > 0) return s.apps.slice(0, 2).map((a) => a.name).join(', ');
  return 'Activity';
}

export function buildLocalBlocks(pieces: readonly Piece[], now: number): Block[] {
  return segmentActivity(toActivityRows(pieces), now, MINIMUM_BLOCK_MS).map((s) => ({
    key: s.key,
    status: 'review',
    startedAt: new Date(s.start).toISOString(),
    endedAt: new Date(s.end).toISOString(),
    minutes: s.minutes,
    live: s.live,
    title: blockTitle(s),
    apps: s.apps.slice(0, 4).map((a) => ({ name: a.name })),
    project: null,
    reason: null,
  }));
}
