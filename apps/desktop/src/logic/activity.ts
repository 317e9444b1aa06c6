// What the Activity tab derives from the snapshot and the day's pieces.
import type { BrowserAccess, Snapshot, Span } from '../data/types';
import type { Piece } from './day';

export type ColourName = 'blue' | 'teal' | 'violet' | 'rose' | 'amber' | 'grey';

const present = (s: string | undefined | null): s is string => typeof s === 'string' && s !== '';

/** The list label of a span: none for a private span or a plain browser window. */
export function spanLabel(span: Span): string | null {
  if (span.private) return null;
  if (span.kind === 'web' || span.kind === 'code') {
    if (present(span.context?.label)) return span.context.label;
    return present(span.title) ? span.title : null;
  }
  if (span.browser) return null;
  return present(span.title) ? span.title : null;
}

/** The detail of the open span shown in the Now card. */
export function spanDetail(span: Span): string | null {
  if (span.private) return null;
  const label = present(span.context?.label) ? span.context.label : null;
  if (span.kind === 'code') {
    const title = present(span.title) ? span.title : null;
    if (title !== null && title !== label) return label !== null ? `${label} · ${title}` : title;
    return label;
  }
  if (span.kind !== 'web') return label;
  const it = span.context?.web?.item;
  const item = [it?.key, it?.title].filter(present).join(' ');
  if (item === '' || item === label) return label;
  return label !== null ? `${label} · ${item}` : item;
}

export interface AppGroup {
  key: string;
  app: string;
  category: string | undefined;
  browser: boolean;
  ms: number;
}

/** One group per bundle identifier, largest first (ties keep first appearance). */
export function groupSpansByApp(pieces: readonly Piece[]): AppGroup[] {
  const groups = new Map<string, AppGroup>();
  for (const { span, start, end } of pieces) {
    let g = groups.get(span.bundleId);
    if (!g) {
      g = { key: span.bundleId, app: span.app, category: span.context?.category, browser: false, ms: 0 };
      groups.set(span.bundleId, g);
    }
    if (span.kind === 'meeting') g.category = 'meeting';
    if (span.browser) g.browser = true;
    g.ms += end - start;
  }
  return [...groups.values()].sort((a, b) => b.ms - a.ms);
}

const CODE_WORDS = ['cmux', 'terminal', 'iterm', 'warp', 'ghostty', 'kitty', 'wezterm'];
const OFFICE_WORDS = ['outlook', 'excel', 'word', 'powerpoint', 'teams', 'onenote'];
const OFFICE_CATEGORIES = ['writing', 'docs', 'mail', 'communication', 'planning', 'admin'];

function words(name: string): Set<string> {
  return new Set(name.toLowerCase().match(/[\p{L}\p{N}_]+/gu) ?? []);
}

export function appCategory(
  app: string,
  category: string | undefined,
  isBrowser: boolean,
): { label: string; colour: ColourName } {
  const w = words(app);
  const has = (list: string[]) => list.some((x) => w.has(x));
  if (category === 'meeting') return { label: 'Meeting', colour: 'rose' };
  if (category === 'ai') return { label: 'AI', colour: 'violet' };
  if (category === 'code' || has(CODE_WORDS)) return { label: 'Code', colour: 'blue' };
  if (category === 'design') return { label: 'Design', colour: 'rose' };
  if ((category !== undefined && OFFICE_CATEGORIES.includes(category)) || has(OFFICE_WORDS)) {
    return { label: 'Office', colour: 'amber' };
  }
  if (isBrowser) return { label: 'Web', colour: 'teal' };
  return { label: 'Other', colour: 'grey' };
}

export const SYSTEM_APPS: readonly string[] = [
  'loginwindow',
  'ScreenSaverEngine',
  'UserNotificationCenter',
  'SecurityAgent',
  'Dock',
  'Control Center',
  'Notification Center',
  'Spotlight',
  'LockApp',
  'ShellExperienceHost',
  'SearchHost',
];
const SYSTEM_LOWER = new Set(SYSTEM_APPS.map((a) => a.toLowerCase()));

export const isSystemApp = (app: string) => SYSTEM_LOWER.has(app.toLowerCase());

export interface AppRow {
  key: string;
  app: string;
  ms: number;
  label: string;
  colour: ColourName;
  marked: boolean;
}

/** The Apps list: rows of at least two minutes that are not system apps, the rest
 *  summed, and the scale the bars are drawn against. */
export function appRows(pieces: readonly Piece[], needingAccess: ReadonlySet<string>) {
  const rows: AppRow[] = [];
  let rest = 0;
  for (const g of groupSpansByApp(pieces)) {
    if (g.ms >= 120_000 && !isSystemApp(g.app)) {
      const c = appCategory(g.app, g.category, g.browser);
      rows.push({ key: g.key, app: g.app, ms: g.ms, label: c.label, colour: c.colour, marked: needingAccess.has(g.key) });
    } else {
      rest += g.ms;
    }
  }
  const scale = Math.max(1, rest, ...rows.map((r) => r.ms));
  return { rows, rest, scale };
}

/** Browsers whose pages cannot be read yet; only macOS asks for this permission. */
export function browsersNeedingAccess(s: Snapshot): BrowserAccess[] {
  if (s.platform !== 'darwin' || !Array.isArray(s.browsers)) return [];
  return s.browsers.filter((b) => b.access === 'not-asked' || b.access === 'denied');
}

export type StatusTone = 'muted' | 'live';

export function headerStatus(s: Snapshot): { label: string; tone: StatusTone } {
  if (s.prefs.paused) return { label: 'Paused', tone: 'muted' };
  if (s.idle) return { label: 'Away', tone: 'muted' };
  return { label: 'Tracking', tone: 'live' };
}

/** The dot on the Settings tab. */
export function needsAttention(s: Snapshot): boolean {
  return s.canReadTitles === false || present(s.sync?.lastError) || browsersNeedingAccess(s).length > 0;
}
