// Parsers of code hosting services: GitHub, Bitbucket, Azure DevOps and GitLab.

import { HOST } from "./categories";
import { before, isDigits, stripSuffix, type Context, type Page } from "./util";

// First path segments on GitHub that are not owners.
const GITHUB_RESERVED: ReadonlySet<string> = new Set([
  "about", "account", "apps", "codespaces", "collections", "copilot", "dashboard", "enterprise",
  "enterprises", "events", "explore", "features", "github-copilot", "issues", "login", "logout",
  "marketplace", "new", "notifications", "organizations", "pricing", "pulls", "search",
  "security", "sessions", "settings", "signup", "site", "sponsors", "stars", "topics",
  "trending", "watching",
]);

// First path segments on GitLab that are not groups.
const GITLAB_RESERVED: ReadonlySet<string> = new Set([
  "dashboard", "explore", "help", "admin", "users", "profile", "search", "-",
]);

// What may follow "/-/" in a GitLab address; on other hosts it is the sign of a GitLab server.
const GITLAB_AREAS: ReadonlySet<string> = new Set([
  "issues", "merge_requests", "work_items", "epics", "tree", "blob", "commits", "commit",
  "pipelines", "jobs", "boards", "milestones", "wikis", "settings", "branches", "tags",
]);

// "Title · Pull Request #42 · owner/repo · GitHub" -> "Title"
function firstPart(title: string): string {
  return before(stripSuffix(title, "GitHub"), " \u00b7 ");
}

export function github(page: Page): Context | null {
  if (page.host !== HOST.github) return null;
  const [s1, s2, s3, s4] = page.segs;
  const context: Context = { site: "github", category: "code" };
  if (s1 === undefined || GITHUB_RESERVED.has(s1)) return context;
  if (s1 === "orgs" && s2 !== undefined) {
    context.workspace = s2;
    if (s3 === "projects" && s4 !== undefined) {
      context.item = { type: "board", title: firstPart(page.title) };
      context.category = "planning";
    }
    return context;
  }
  context.workspace = s1;
  if (s2 === undefined) return context;
  if (s1 === "users" || s2 === "projects") {
    // /users/<name>/projects/… belongs to <name>; /<owner>/projects to <owner>.
    return { site: "github", category: "planning", workspace: s1 === "users" ? s2 : s1 };
  }
  context.project = `${s1}/${s2}`;
  context.remote = `${HOST.github}/${s1}/${s2}`;
  const head = firstPart(page.title);
  if (s3 === "issues" && isDigits(s4)) {
    context.item = { type: "issue", key: `#${s4}`, title: head };
  } else if (s3 === "pull" && isDigits(s4)) {
    context.item = { type: "pull_request", key: `#${s4}`, title: head.replace(/\s+by\s+\S+$/, "") };
  } else if (s3 === "discussions" && isDigits(s4)) {
    context.item = { type: "discussion", key: `#${s4}`, title: head };
  } else if (s3 === "commit" && s4 !== undefined) {
    context.item = { type: "commit", key: s4.slice(0, 7), title: head };
  } else if (s3 === "blob" && page.segs.length > 4) {
    context.item = { type: "file", title: page.segs.slice(4).join("/") };
  } else if (s3 === "wiki") {
    context.item = { type: "page", title: head };
    context.category = "docs";
  }
  return context;
}

export function bitbucket(page: Page): Context | null {
  if (page.host !== HOST.bitbucket) return null;
  const [s1, s2, s3, s4] = page.segs;
  const context: Context = { site: "bitbucket", category: "code" };
  if (s1 === undefined || s1 === "account" || s1 === "dashboard") return context;
  context.workspace = s1;
  if (s2 === undefined) return context;
  context.project = `${s1}/${s2}`;
  context.remote = `${HOST.bitbucket}/${s1}/${s2}`;
  const head = stripSuffix(page.title, "Bitbucket");
  const colon = head.indexOf(": ");
  const after = colon < 0 ? undefined : head.slice(colon + 2);
  if (s3 === "pull-requests" && isDigits(s4)) {
    context.item = { type: "pull_request", key: `#${s4}`, title: after };
  } else if (s3 === "issues" && isDigits(s4)) {
    context.item = { type: "issue", key: `#${s4}`, title: after };
  }
  return context;
}

const AZURE_PLANNING_AREAS: ReadonlySet<string> = new Set([
  "_boards", "_backlogs", "_sprints", "_queries",
]);

export function azureDevOps(page: Page): Context | null {
  const { host, segs } = page;
  let organisation: string | undefined;
  let rest: string[];
  if (host === HOST.azureDevOps) {
    organisation = segs[0];
    rest = segs.slice(1);
  } else if (host.endsWith(`.${HOST.azureDevOpsLegacy}`)) {
    organisation = host.slice(0, -(HOST.azureDevOpsLegacy.length + 1));
    rest = segs;
  } else {
    return null;
  }
  const context: Context = { site: "azure-devops", category: "code", workspace: organisation };
  const [project, area, r3, r4, r5] = rest;
  if (!organisation || project === undefined || project.startsWith("_")) return context;
  context.project = project;
  const head = stripSuffix(page.title, "Azure DevOps Services", "Azure DevOps", "Boards", "Repos");
  // "Bug 1234: Login fails" -> "Login fails"
  const itemTitle = /^[\w ]+?\s\d+:\s*(.+)$/.exec(head)?.[1];
  const workitem = page.url.searchParams.get("workitem");
  if (area === "_git" && r3 !== undefined) {
    // The canonical form, also for organisations still on the older domain.
    context.remote = `${HOST.azureDevOps}/${organisation}/${project}/_git/${r3}`;
    if (r4 === "pullrequest" && isDigits(r5)) {
      context.item = { type: "pull_request", key: `!${r5}`, title: itemTitle };
    }
  } else if (area === "_workitems" && r3 === "edit" && isDigits(r4)) {
    context.item = { type: "work_item", key: `#${r4}`, title: itemTitle };
    context.category = "planning";
  } else if (isDigits(workitem)) {
    context.item = { type: "work_item", key: `#${workitem}`, title: itemTitle };
    context.category = "planning";
  } else if (area !== undefined && AZURE_PLANNING_AREAS.has(area)) {
    context.category = "planning";
  } else if (area === "_wiki") {
    context.category = "docs";
  }
  return context;
}

// Last in the parser list, so that it only sees addresses no other parser claimed: on other
// hosts it recognises self-managed servers by their "/-/<area>" paths.
export function gitlab(page: Page): Context | null {
  const { host, segs } = page;
  const dash = segs.indexOf("-");
  const namedGitlab = /gitlab/i.test(page.hints.siteName ?? "");
  const dashAfterFirst = segs.indexOf("-", 1) >= 0;
  if (host !== HOST.gitlab && !namedGitlab && !dashAfterFirst) return null;
  if (host !== HOST.gitlab && !namedGitlab) {
    const area = segs[dash + 1];
    if (area === undefined || !GITLAB_AREAS.has(area)) return null;
  }
  const [s1, s2] = segs;
  const context: Context = { site: "gitlab", category: "code" };
  if (s1 === undefined || GITLAB_RESERVED.has(s1)) return context;
  if (s1 === "groups" && s2 !== undefined) {
    context.workspace = s2;
    return context;
  }
  const projectSegs = dashAfterFirst ? segs.slice(0, dash) : segs.slice(0, 2);
  context.workspace = projectSegs[0];
  if (projectSegs.length < 2) return context;
  const path = projectSegs.join("/");
  context.project = path;
  // The page's own host: self-managed servers keep theirs.
  context.remote = `${host}/${path}`;
  if (dash < 0) return context;
  const area = segs[dash + 1];
  const number = segs[dash + 2];
  const head = before(stripSuffix(page.title, "GitLab"), " \u00b7 ");
  if (!isDigits(number)) return context;
  if (area === "issues" || area === "work_items") {
    context.item = { type: "issue", key: `#${number}`, title: head.replace(/\s*\(#\d+\)$/, "") };
  } else if (area === "merge_requests") {
    context.item = {
      type: "merge_request",
      key: `!${number}`,
      title: head.replace(/\s*\(!\d+\)$/, ""),
    };
  } else if (area === "epics") {
    context.item = { type: "epic", key: `&${number}`, title: head.replace(/\s*\(&\d+\)$/, "") };
    context.category = "planning";
  }
  return context;
}
