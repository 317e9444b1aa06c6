// Checks on the replies before the views see them. A reply of the wrong shape counts
// as a failed call, so a view never renders half-read data.
import type { Block, DayBlocks, Snapshot, Span } from './types';

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isStr = (v: unknown): v is string => typeof v === 'string';

/** A "state" reply; a fresh object each time, so the hooks that follow it run again. */
export function readSnapshot(v: unknown): Snapshot | null {
  return isObj(v) ? ({ ...v } as unknown as Snapshot) : null;
}

/** A "day" reply: a list of spans; anything else is a failure. */
export function readSpans(v: unknown): Span[] | null {
  return Array.isArray(v) ? (v.filter(isObj) as unknown as Span[]) : null;
}

function readBlock(v: unknown): Block | null {
  if (!isObj(v)) return null;
  const { key, status, startedAt, endedAt, minutes, title } = v;
  if (!isStr(key) || !isStr(status) || !isStr(title) || !isNum(minutes)) return null;
  if (!isStr(startedAt) || !isStr(endedAt)) return null;
  if (!Number.isFinite(Date.parse(startedAt)) || !Number.isFinite(Date.parse(endedAt))) return null;
  const live = v.live ?? false;
  if (typeof live !== 'boolean') return null;
  const rawApps = v.apps ?? [];
  if (!Array.isArray(rawApps)) return null;
  const apps: Array<{ name: string }> = [];
  for (const a of rawApps) {
    if (!isObj(a) || !isStr(a.name)) return null;
    apps.push({ name: a.name });
  }
  const p = v.project ?? null;
  let project: Block['project'] = null;
  if (p !== null) {
    if (!isObj(p) || !isStr(p.name) || !isStr(p.color)) return null;
    project = { name: p.name, color: p.color };
  }
  const reason = v.reason ?? null;
  if (reason !== null && !isStr(reason)) return null;
  return { key, status, startedAt, endedAt, minutes, live, title, apps, project, reason };
}

/** A "blocks" reply, or null when it does not have the expected shape. */
export function readDayBlocks(v: unknown): DayBlocks | null {
  if (!isObj(v) || !Array.isArray(v.blocks)) return null;
  if (!isNum(v.loggedMinutes) || !isNum(v.reviewCount)) return null;
  const blocks: Block[] = [];
  for (const b of v.blocks) {
    const block = readBlock(b);
    if (!block) return null;
    blocks.push(block);
  }
  return { blocks, loggedMinutes: v.loggedMinutes, reviewCount: v.reviewCount };
}

/** The error text the view shows for a "blocks" reply it could not read. */
export const MALFORMED_BLOCKS = 'Unexpected answer from kelvo';
