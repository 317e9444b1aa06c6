// The reply forms the UI reads. Only the members the views use are typed; the native
// side sends more.

export type ActivityKind = 'app' | 'meeting' | 'web' | 'code';

export interface WebItem {
  type: string;
  key?: string;
  title?: string;
}

export interface WebContext {
  url: string;
  site?: string;
  category?: string;
  workspace?: string;
  project?: string;
  projectKey?: string;
  remote?: string;
  item?: WebItem;
}

export interface CodeInfo {
  repo?: string;
  remote?: string;
  branch?: string;
  path?: string;
}

export interface AppContext {
  category?: string;
  web?: WebContext;
  label?: string;
  code?: CodeInfo;
}

export interface Span {
  id?: string;
  kind: ActivityKind;
  app: string;
  bundleId: string;
  title?: string;
  context: AppContext;
  browser: boolean;
  private: boolean;
  startedAt: number;
  endedAt: number;
}

export interface Prefs {
  paused: boolean;
  privateApps: string[];
  launchAtLogin: boolean;
  beta: boolean;
  agentContext: boolean;
}

export interface Connection {
  baseUrl?: string;
  userName: string;
  device: { name: string };
}

export interface Pairing {
  userCode: string;
  error?: string | null;
}

export interface SyncStatus {
  lastOkAt?: number | null;
  lastError?: string | null;
}

export interface KnownApp {
  bundleId: string;
  app: string;
}

export type Access = 'granted' | 'not-asked' | 'denied' | 'unsupported';

export interface BrowserAccess {
  bundleId: string;
  app: string;
  access: Access | string;
}

export interface Snapshot {
  version: string;
  platform: string;
  prefs: Prefs;
  open: Span | null;
  idle: boolean;
  canReadTitles: boolean;
  /** What the tracker cannot see and what to do about it; nothing is tracked meanwhile. */
  readingNotice?: string;
  connection: Connection | null;
  pairing: Pairing | null;
  /** While logging in: the log-in page's address when no browser could be opened for it. */
  unopenedUrl?: string;
  sync: SyncStatus;
  outboxSize: number;
  knownApps: KnownApp[];
  browsers: BrowserAccess[];
}

export type BlockStatus = 'review' | 'logged' | 'not_work';

export interface Block {
  key: string;
  status: BlockStatus | string;
  startedAt: string;
  endedAt: string;
  minutes: number;
  live: boolean;
  title: string;
  apps: Array<{ name: string }>;
  project: { name: string; color: string } | null;
  reason: string | null;
}

export interface DayBlocks {
  blocks: Block[];
  loggedMinutes: number;
  reviewCount: number;
}

export type BlocksState =
  | { status: 'loading' }
  | { status: 'ok'; data: DayBlocks }
  | { status: 'error'; error: string };
