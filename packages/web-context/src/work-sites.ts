// Parsers of work, design, meeting and social sites.

import { HOST } from "./categories";
import {
  ISSUE_KEY, escapeRe, isDigits, looksTechnical, stripSuffix, unslug, type Context, type Page,
} from "./util";

// "acme.atlassian.net" -> "acme"; undefined when the host is not under the cloud domain.
function atlassianSite(host: string): string | undefined {
  const ending = `.${HOST.atlassianCloud}`;
  return host.endsWith(ending) ? host.slice(0, -ending.length) : undefined;
}

export function confluence(page: Page): Context | null {
  const site = atlassianSite(page.host);
  const [s1, s2, s3, s4, , s6] = page.segs;
  if (site === undefined || s1 !== "wiki") return null;
  const context: Context = { site: "confluence", category: "docs", workspace: site };
  // "Page - Space - Confluence"
  const parts = stripSuffix(page.title, "Confluence").split(" - ");
  if (s2 === "spaces" && s3 !== undefined) {
    context.projectKey = s3;
    if (parts.length >= 2) context.project = parts[parts.length - 1]!.trim();
  }
  if (s4 === "pages") {
    let title = "";
    if (parts.length >= 2) title = parts.slice(0, -1).join(" - ");
    else if (s6 !== undefined) title = unslug(s6);
    if (title) context.item = { type: "page", title };
  }
  return context;
}

const JIRA_PATH = /^\/browse\/[A-Z][A-Z0-9_]+-\d+/;

function wholeIssueKey(s: string): RegExpExecArray | null {
  const match = ISSUE_KEY.exec(s);
  return match !== null && match[0] === s ? match : null;
}

export function jira(page: Page): Context | null {
  const { host, segs, hints } = page;
  const [s1, s2] = segs;
  const site = atlassianSite(host);
  const cloud = site !== undefined;
  const isJira =
    (cloud && (s1 === "browse" || s1 === "jira" || s1 === "secure")) ||
    /jira/i.test(hints.siteName ?? "") ||
    JIRA_PATH.test(`/${segs.join("/")}`);
  if (!isJira) return null;
  const context: Context = { site: "jira", category: "planning", workspace: site ?? host };
  const projects = segs.indexOf("projects");
  if (projects >= 0) {
    const key = segs[projects + 1];
    if (key !== undefined && /^[A-Z][A-Z0-9_]+$/.test(key)) context.projectKey = key;
  }
  let key: string | undefined;
  if (s1 === "browse" && s2 !== undefined) key = s2;
  else key = page.url.searchParams.get("selectedIssue") ?? segs.find((s) => wholeIssueKey(s));
  const match = key === undefined ? null : wholeIssueKey(key);
  if (key !== undefined && match !== null) {
    context.projectKey = match[1];
    const summary = stripSuffix(page.title, "Jira", "Jira Software")
      .replace(/^\[[A-Z][A-Z0-9_]+-\d+\]\s*/, "")
      .trim();
    context.item = { type: "issue", key, title: summary || undefined };
  }
  const crumbs = hints.breadcrumbs ?? [];
  for (let i = 1; i < crumbs.length; i++) {
    const crumb = crumbs[i]!;
    if (crumbs[i - 1]!.toLowerCase() === "projects" && !ISSUE_KEY.test(crumb)) {
      context.project = crumb;
      break;
    }
  }
  return context;
}

export function linear(page: Page): Context | null {
  if (page.host !== HOST.linear) return null;
  const [s1, s2, s3] = page.segs;
  const context: Context = { site: "linear", category: "planning", workspace: s1 };
  const match = s2 === "issue" && s3 !== undefined ? ISSUE_KEY.exec(s3) : null;
  if (match !== null) {
    const key = match[0];
    context.projectKey = match[1];
    const head = stripSuffix(page.title, "Linear").replace(new RegExp(`^${escapeRe(key)}\\s*`), "");
    context.item = { type: "issue", key, title: head || undefined };
  } else if (s2 === "project" && s3 !== undefined) {
    // "mobile-app-redesign-3f2a9c1d7b8e" -> "mobile app redesign"
    context.project = unslug(s3.replace(/-[0-9a-f]{8,}$/i, ""));
  } else if (s2 === "team" && s3 !== undefined) {
    context.projectKey = s3;
  }
  return context;
}

export function trello(page: Page): Context | null {
  if (page.host !== HOST.trello) return null;
  const [s1] = page.segs;
  const context: Context = { site: "trello", category: "planning" };
  // Board: "Board | Trello"; card: "Card | Board | Trello".
  const parts = stripSuffix(page.title, "Trello").split(" | ").map((part) => part.trim());
  if (s1 === "b" && parts[0]) context.project = parts[0];
  if (s1 === "c") {
    if (parts[1]) context.project = parts[1];
    if (parts[0]) context.item = { type: "card", title: parts[0] };
  }
  return context;
}

export function notion(page: Page): Context | null {
  const { host, segs } = page;
  const publishedEnding = `.${HOST.notionSites}`;
  const published = host.endsWith(publishedEnding);
  if (host !== HOST.notion && !published) return null;
  const context: Context = { site: "notion", category: "docs" };
  const s1 = segs[0];
  if (segs.length >= 2 && s1 !== undefined && !looksTechnical(s1)) context.workspace = s1;
  if (published) context.workspace = host.slice(0, -publishedEnding.length);
  const title = stripSuffix(page.title, "Notion");
  if (title) context.item = { type: "page", title };
  return context;
}

// Document kinds served by the Google Docs host: [item type, title suffix].
const GOOGLE_DOC_KINDS: ReadonlyMap<string, readonly [string, string]> = new Map([
  ["document", ["document", "Google Docs"]],
  ["spreadsheets", ["spreadsheet", "Google Sheets"]],
  ["presentation", ["presentation", "Google Slides"]],
  ["forms", ["form", "Google Forms"]],
]);

export function googleWorkspace(page: Page): Context | null {
  const { host, segs } = page;
  if (host === HOST.googleDocs) {
    const kind = segs[0] === undefined ? undefined : GOOGLE_DOC_KINDS.get(segs[0]);
    if (kind === undefined) return { site: "google-docs", category: "writing" };
    const [type, suffix] = kind;
    const name = stripSuffix(page.title, suffix) || undefined;
    return {
      site: "google-docs",
      category: type === "spreadsheet" ? "admin" : "writing",
      project: name,
      item: { type, title: name },
    };
  }
  if (host === HOST.googleDrive) {
    const name = stripSuffix(page.title, "Google Drive");
    const project = segs.includes("folders") && name ? name : undefined;
    return { site: "google-drive", category: "docs", project };
  }
  return null;
}

const FIGMA_TYPES: ReadonlyMap<string, string> = new Map([
  ["file", "design"],
  ["design", "design"],
  ["proto", "prototype"],
  ["board", "board"],
  ["slides", "presentation"],
  ["make", "design"],
  ["site", "site"],
]);

export function figma(page: Page): Context | null {
  if (page.host !== HOST.figma) return null;
  const { segs } = page;
  const [s1, , s3] = segs;
  const context: Context = { site: "figma", category: "design" };
  const type = s1 === undefined ? undefined : FIGMA_TYPES.get(s1);
  if (type !== undefined) {
    let name = stripSuffix(page.title, "Figma", "FigJam");
    if (!name && s3 !== undefined) name = unslug(s3);
    context.project = name || undefined;
    context.item = { type, title: name || undefined };
  } else if (s1 === "files" && segs.includes("project")) {
    const last = segs[segs.length - 1];
    if (last !== undefined && !isDigits(last)) context.project = unslug(last);
  }
  return context;
}

interface TitleDesignSite {
  host: string;
  site: string;
  suffixes: readonly string[];
  type: string;
}

// Design tools whose page title is the document's name followed by the tool's.
const TITLE_DESIGN_SITES: readonly TitleDesignSite[] = [
  { host: HOST.canva, site: "canva", suffixes: ["Canva"], type: "design" },
  {
    host: HOST.miro,
    site: "miro",
    suffixes: ["Online Whiteboard for Visual Collaboration", "Miro"],
    type: "board",
  },
  { host: HOST.whimsical, site: "whimsical", suffixes: ["Whimsical"], type: "board" },
  { host: HOST.framer, site: "framer", suffixes: ["Framer"], type: "site" },
  { host: HOST.penpotApp, site: "penpot", suffixes: ["Penpot"], type: "design" },
  { host: HOST.excalidraw, site: "excalidraw", suffixes: ["Excalidraw"], type: "board" },
];

export function titleDesign(page: Page): Context | null {
  const row = TITLE_DESIGN_SITES.find((candidate) => candidate.host === page.host);
  if (row === undefined) return null;
  const name = stripSuffix(page.title, ...row.suffixes);
  if (!name || name.toLowerCase() === row.site) return { site: row.site, category: "design" };
  return { site: row.site, category: "design", project: name, item: { type: row.type, title: name } };
}

export function webflow(page: Page): Context | null {
  const { host, segs } = page;
  if (host.endsWith(`.${HOST.webflowDesigner}`)) {
    return { site: "webflow", category: "design", project: host.split(".")[0] };
  }
  if (host === HOST.webflow) {
    return { site: "webflow", category: "design", project: segs[0] === "design" ? segs[1] : undefined };
  }
  return null;
}

// Vercel pages that are not team dashboards.
const VERCEL_RESERVED: ReadonlySet<string> = new Set([
  "dashboard", "docs", "new", "templates", "account", "login", "pricing", "guides",
]);

export function hosting(page: Page): Context | null {
  const [s1, s2] = page.segs;
  if (page.host === HOST.vercel) {
    if (s1 === undefined || VERCEL_RESERVED.has(s1)) return { site: "vercel", category: "code" };
    return { site: "vercel", category: "code", workspace: s1, project: s2 };
  }
  if (page.host === HOST.netlifyApp) {
    const project = s1 === "sites" || s1 === "projects" ? s2 : undefined;
    return { site: "netlify", category: "code", project };
  }
  return null;
}

const SLACK_CHANNEL = /^(.+?)\s*\((?:Channel|Private channel)\)\s*-\s*(.+)$/;

export function slack(page: Page): Context | null {
  const { host } = page;
  const app = host === HOST.slackApp;
  if (!app && !host.endsWith(`.${HOST.slack}`)) return null;
  const context: Context = { site: "slack", category: "communication" };
  // "general (Channel) - Acme Inc - Slack"
  const match = SLACK_CHANNEL.exec(stripSuffix(page.title, "Slack"));
  if (match !== null) {
    context.workspace = match[2]!.trim();
    context.item = { type: "channel", key: `#${match[1]!.trim()}` };
  } else if (!app) {
    context.workspace = host.split(".")[0];
  }
  return context;
}

export function meetings(page: Page): Context | null {
  const { host } = page;
  if (host === HOST.googleMeet) {
    const code = page.segs[0];
    const item =
      code !== undefined && /^[a-z]{3}-[a-z]{4}-[a-z]{3}$/.test(code)
        ? { type: "meeting", key: code, title: undefined as string | undefined }
        : undefined;
    const name = stripSuffix(page.title, "Google Meet").replace(/^Meet\s*-\s*/, "");
    if (item !== undefined && name && name !== code) item.title = name;
    return { site: "google-meet", category: "meeting", item };
  }
  if (host === HOST.teams || host === HOST.teamsPersonal) {
    return { site: "teams", category: "communication" };
  }
  if (host === HOST.zoom || host.endsWith(`.${HOST.zoom}`)) return { site: "zoom", category: "meeting" };
  if (host === HOST.whereby || host === HOST.around) {
    return { site: host.split(".")[0], category: "meeting" };
  }
  return null;
}

export function stackOverflow(page: Page): Context | null {
  const { host } = page;
  if (host !== HOST.stackOverflow && !host.endsWith(`.${HOST.stackExchange}`)) return null;
  const [s1, s2] = page.segs;
  const context: Context = { site: "stackoverflow", category: "research" };
  if (s1 === "questions" && isDigits(s2)) {
    context.item = { type: "question", title: stripSuffix(page.title, "Stack Overflow") };
  }
  return context;
}

interface ProfileRule {
  site: string;
  // The segment naming the profile, if the address has one.
  segment: (segs: string[]) => string | undefined;
  reserved: ReadonlySet<string>;
}

const first = (segs: string[]): string | undefined => segs[0];

const X_RULE: ProfileRule = {
  site: "x",
  segment: first,
  reserved: new Set([
    "home", "explore", "notifications", "messages", "i", "settings", "compose", "search",
    "login", "logout", "tos", "privacy", "jobs",
  ]),
};

const THREADS_RULE: ProfileRule = {
  site: "threads",
  segment: first,
  reserved: new Set(["search", "activity", "settings"]),
};

const NONE: ReadonlySet<string> = new Set();

const PROFILE_RULES: ReadonlyMap<string, ProfileRule> = new Map([
  [HOST.x, X_RULE],
  [HOST.twitter, X_RULE],
  [HOST.instagram, {
    site: "instagram",
    segment: first,
    reserved: new Set(["p", "reel", "reels", "explore", "direct", "accounts", "stories", "tv", "about"]),
  }],
  [HOST.threadsOld, THREADS_RULE],
  [HOST.threads, THREADS_RULE],
  [HOST.tiktok, {
    site: "tiktok",
    segment: (segs) => (segs[0]?.startsWith("@") ? segs[0] : undefined),
    reserved: NONE,
  }],
  [HOST.bluesky, {
    site: "bluesky",
    segment: (segs) => (segs[0] === "profile" ? segs[1] : undefined),
    reserved: NONE,
  }],
  [HOST.behance, {
    site: "behance",
    segment: first,
    reserved: new Set(["search", "galleries", "joblist", "gallery", "onboarding"]),
  }],
  [HOST.dribbble, {
    site: "dribbble",
    segment: first,
    reserved: new Set(["shots", "search", "jobs", "designers", "tags", "session", "stories"]),
  }],
  [HOST.pinterest, {
    site: "pinterest",
    segment: first,
    reserved: new Set(["pin", "search", "ideas", "today", "business", "settings"]),
  }],
]);

export function social(page: Page): Context | null {
  const { host, segs } = page;
  const [s1, s2] = segs;
  const rule = PROFILE_RULES.get(host);
  if (rule !== undefined) {
    const segment = rule.segment(segs);
    const context: Context = { site: rule.site, category: "social" };
    if (segment !== undefined && !rule.reserved.has(segment.toLowerCase())) {
      context.workspace = segment.replace(/^@/, "");
    }
    return context;
  }
  if (host === HOST.linkedin) {
    const workspace = (s1 === "company" || s1 === "showcase") ? s2 : undefined;
    return { site: "linkedin", category: "social", workspace };
  }
  if (host === HOST.youtube) {
    const workspace = s1?.startsWith("@") ? s1.slice(1) : undefined;
    return { site: "youtube", category: "video", workspace };
  }
  if (host === HOST.youtubeStudio) return { site: "youtube-studio", category: "social" };
  return null;
}
