// The categoriser: from a page address and title to the page's context, session key, label and
// one-line summary. Stateless; the desktop frame wraps it into the global `kelvoDetect`.

import { categoryOf } from "./categories";
import { azureDevOps, bitbucket, github, gitlab } from "./code-hosts";
import {
  confluence, figma, googleWorkspace, hosting, jira, linear, meetings, notion, slack, social,
  stackOverflow, titleDesign, trello, webflow,
} from "./work-sites";
import {
  clip, compact, cutUnits, decodeSegment, type Context, type Hints, type Page, type PageUrl,
  type Parser,
} from "./util";

export { categoryOf, CATEGORY_BY_HOST } from "./categories";
export type { Context, Item, PageUrl } from "./util";

// The first parser that does not decline wins; gitlab comes last because it also claims
// self-managed servers on any host.
export const PARSERS: readonly Parser[] = [
  github, bitbucket, azureDevOps, confluence, jira, linear, trello, notion, googleWorkspace,
  figma, titleDesign, webflow, hosting, slack, meetings, stackOverflow, social, gitlab,
];

type UrlConstructor = new (href: string) => PageUrl;

// Reads an address with whatever global URL the engine has (the frame installs a fallback where
// there is none). Throws when the address cannot be read.
export function readUrl(href: string): PageUrl {
  const Url = (globalThis as unknown as { URL: UrlConstructor }).URL;
  return new Url(href);
}

// Lower-cased host name without one leading "www.".
export function hostOf(url: PageUrl): string {
  return url.hostname.toLowerCase().replace(/^www\./, "");
}

export function cleanHints(hints: unknown): Hints {
  const raw = (typeof hints === "object" && hints !== null ? hints : {}) as {
    siteName?: unknown;
    breadcrumbs?: unknown;
  };
  const siteName = typeof raw.siteName === "string" ? cutUnits(raw.siteName, 60) : undefined;
  const breadcrumbs = Array.isArray(raw.breadcrumbs)
    ? raw.breadcrumbs
        .filter((crumb): crumb is string => typeof crumb === "string")
        .slice(0, 8)
        .map((crumb) => cutUnits(crumb, 80))
    : undefined;
  return compact({ siteName, breadcrumbs });
}

// Keeps every text within its length and drops what is empty.
export function limit(context: Context): Context {
  const { item } = context;
  return compact({
    site: clip(context.site, 40),
    category: clip(context.category, 40),
    workspace: clip(context.workspace, 200),
    project: clip(context.project, 200),
    projectKey: clip(context.projectKey, 60),
    remote: clip(context.remote, 300),
    item: item
      ? {
          type: clip(item.type, 40) ?? "page",
          key: clip(item.key, 60),
          title: clip(item.title, 300),
        }
      : undefined,
  });
}

export function detectContext(rawUrl: string, title?: string | null, hints?: unknown): Context {
  let url: PageUrl;
  try {
    url = readUrl(rawUrl);
  } catch {
    return {};
  }
  const host = hostOf(url);
  const segs = url.pathname.split("/").filter((piece) => piece !== "").map(decodeSegment);
  const page: Page = {
    url,
    segs,
    host,
    title: title === null || title === undefined ? "" : String(title),
    hints: cleanHints(hints),
  };
  let context: Context = {};
  for (const parser of PARSERS) {
    let found: Context | null | undefined;
    try {
      found = parser(page);
    } catch {
      continue;
    }
    if (found !== null && found !== undefined) {
      context = found;
      break;
    }
  }
  if (context.category === null || context.category === undefined) {
    context.category = categoryOf(host);
  }
  return limit(context);
}

// Groups visits to the same thing: "site|workspace|project".
export function sessionKeyOf(host: string, context: Context): string {
  return [
    context.site || host,
    context.workspace || "",
    context.project || context.projectKey || "",
  ].join("|");
}

export function sessionLabelOf(host: string, context: Context): string {
  return context.project || context.projectKey || context.workspace || host;
}

// "acme/widgets · #42 Fix login", or whichever half exists.
export function describe(context: Context): string | undefined {
  const { item } = context;
  const what = item ? [item.key, item.title].filter((part) => part).join(" ") : "";
  const where = context.project || context.projectKey || context.workspace || "";
  if (where && what && where !== what) return `${where} \u00b7 ${what}`;
  return where || what || undefined;
}
