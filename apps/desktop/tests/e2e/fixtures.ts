// Snapshots, spans and blocks for the browser tests. Times are in Europe/Berlin, where
// the tests' browser runs; "now" is Friday 7 March 2025, 14:00 local.
import type { Json } from './harness';

export const NOW = new Date('2025-03-07T13:00:00Z');
export const TODAY = '2025-03-07';
export const YESTERDAY = '2025-03-06';
const local = (hhmm: string, day = TODAY) => Date.parse(`${day}T${hhmm}:00+01:00`);

export function snapshot(patch: Record<string, Json> = {}): Record<string, Json> {
  return {
    version: '2.3.0',
    platform: 'linux',
    prefs: { paused: false, privateApps: [], launchAtLogin: true, beta: false, agentContext: true },
    open: null,
    idle: false,
    canReadTitles: true,
    connection: null,
    pairing: null,
    sync: {},
    outboxSize: 0,
    settings: null,
    knownApps: [],
    browsers: [],
    ...patch,
  };
}

export const connection = (userName = 'Ada Lovelace') => ({
  baseUrl: 'https://api.example.test',
  device: { id: 'd1', kind: 'desktop', name: 'ada-laptop', createdAt: '2025-01-01T00:00:00Z' },
  userName,
});

let ids = 0;
export function span(
  app: string,
  from: string,
  to: string,
  more: Record<string, Json> = {},
  day = TODAY,
): Record<string, Json> {
  ids++;
  return {
    id: `00000000-0000-4000-8000-${String(ids).padStart(12, '0')}`,
    subject: app.toLowerCase(),
    kind: 'app',
    app,
    bundleId: `org.example.${app.toLowerCase().replace(/\W+/g, '')}`,
    context: {},
    browser: false,
    private: false,
    startedAt: local(from, day),
    endedAt: local(to, day),
    ...more,
  };
}

export const at = local;

export function block(title: string, from: string, to: string, more: Record<string, Json> = {}, day = TODAY): Record<string, Json> {
  const start = local(from, day);
  const end = local(to, day);
  return {
    key: `k-${title}-${from}`,
    status: 'review',
    startedAt: new Date(start).toISOString(),
    endedAt: new Date(end).toISOString(),
    minutes: Math.round((end - start) / 60000),
    live: false,
    title,
    apps: [{ name: 'Editor' }],
    project: null,
    reason: null,
    ...more,
  };
}

export const dayBlocks = (blocks: Json[], loggedMinutes = 0, reviewCount = 0) => ({ ok: { blocks, loggedMinutes, reviewCount } });
