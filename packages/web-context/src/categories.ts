// Host names of the outside services the categoriser knows, and the category of each.
//
// `HOST` names the hosts that a site parser also looks at, so that the table and the parsers
// never disagree on a spelling. `CATEGORY_BY_HOST` is looked up with the page host and then
// with each parent domain (see `categoryOf`): one row covers every sub-domain of its host.

// The API host is a build setting shared with the native API client; our own web domain is its
// parent (api.kelvo.example -> kelvo.example). The build checks that the parent has two labels.
declare const __KELVO_API_HOST__: string;

export const KELVO_WEB_DOMAIN = __KELVO_API_HOST__.slice(__KELVO_API_HOST__.indexOf(".") + 1);

export const HOST = {
  github: "github.com",
  gitlab: "gitlab.com",
  bitbucket: "bitbucket.org",
  azureDevOps: "dev.azure.com",
  // Older Azure DevOps form: every organisation is a sub-domain of this one.
  azureDevOpsLegacy: "visualstudio.com",
  vercel: "vercel.com",
  netlify: "netlify.com",
  netlifyApp: "app.netlify.com",
  stackOverflow: "stackoverflow.com",
  stackExchange: "stackexchange.com",
  notion: "notion.so",
  notionSites: "notion.site",
  googleDrive: "drive.google.com",
  linear: "linear.app",
  trello: "trello.com",
  // Atlassian's cloud domain: every customer's Jira and Confluence site lies under it.
  atlassianCloud: "atlassian.net",
  figma: "figma.com",
  canva: "canva.com",
  miro: "miro.com",
  whimsical: "whimsical.com",
  framer: "framer.com",
  webflow: "webflow.com",
  // Each site's own designer address is a sub-domain of this one.
  webflowDesigner: "design.webflow.com",
  penpot: "penpot.app",
  penpotApp: "design.penpot.app",
  excalidraw: "excalidraw.com",
  googleDocs: "docs.google.com",
  slack: "slack.com",
  slackApp: "app.slack.com",
  teams: "teams.microsoft.com",
  teamsPersonal: "teams.live.com",
  googleMeet: "meet.google.com",
  zoom: "zoom.us",
  whereby: "whereby.com",
  around: "around.co",
  x: "x.com",
  twitter: "twitter.com",
  instagram: "instagram.com",
  linkedin: "linkedin.com",
  tiktok: "tiktok.com",
  threadsOld: "threads.net",
  threads: "threads.com",
  bluesky: "bsky.app",
  pinterest: "pinterest.com",
  behance: "behance.net",
  dribbble: "dribbble.com",
  youtubeStudio: "studio.youtube.com",
  youtube: "youtube.com",
} as const;

type Row = readonly [host: string, category: string];

const ROWS: readonly Row[] = [
  // code
  [HOST.github, "code"],
  [HOST.gitlab, "code"],
  [HOST.bitbucket, "code"],
  [HOST.azureDevOps, "code"],
  ["codesandbox.io", "code"],
  ["stackblitz.com", "code"],
  ["replit.com", "code"],
  [HOST.vercel, "code"],
  [HOST.netlify, "code"],
  ["npmjs.com", "code"],
  ["pypi.org", "code"],
  ["sentry.io", "code"],
  ["console.cloud.google.com", "code"],
  ["console.aws.amazon.com", "code"],
  ["portal.azure.com", "code"],
  ["cloudflare.com", "code"],
  ["supabase.com", "code"],
  ["render.com", "code"],
  ["railway.com", "code"],
  ["fly.io", "code"],
  ["hetzner.com", "code"],
  ["digitalocean.com", "code"],
  ["postman.com", "code"],
  // research
  [HOST.stackOverflow, "research"],
  [HOST.stackExchange, "research"],
  ["developer.mozilla.org", "research"],
  ["devdocs.io", "research"],
  ["wikipedia.org", "research"],
  ["medium.com", "research"],
  ["dev.to", "research"],
  ["readthedocs.io", "research"],
  // docs
  ["confluence.com", "docs"],
  [HOST.notion, "docs"],
  [HOST.notionSites, "docs"],
  ["coda.io", "docs"],
  ["obsidian.md", "docs"],
  [HOST.googleDrive, "docs"],
  ["dropbox.com", "docs"],
  ["box.com", "docs"],
  ["sharepoint.com", "docs"],
  ["onedrive.live.com", "docs"],
  // planning
  [HOST.linear, "planning"],
  [HOST.trello, "planning"],
  ["asana.com", "planning"],
  ["clickup.com", "planning"],
  ["monday.com", "planning"],
  ["basecamp.com", "planning"],
  ["height.app", "planning"],
  ["shortcut.com", "planning"],
  ["youtrack.cloud", "planning"],
  ["airtable.com", "planning"],
  ["todoist.com", "planning"],
  ["productboard.com", "planning"],
  [HOST.atlassianCloud, "planning"],
  // design
  [HOST.figma, "design"],
  [HOST.canva, "design"],
  [HOST.miro, "design"],
  [HOST.whimsical, "design"],
  [HOST.framer, "design"],
  [HOST.webflow, "design"],
  [HOST.penpot, "design"],
  [HOST.excalidraw, "design"],
  ["adobe.com", "design"],
  ["express.adobe.com", "design"],
  ["spline.design", "design"],
  ["unsplash.com", "design"],
  ["coolors.co", "design"],
  ["fonts.google.com", "design"],
  ["lottiefiles.com", "design"],
  ["framer.website", "design"],
  // writing
  [HOST.googleDocs, "writing"],
  ["grammarly.com", "writing"],
  ["hemingwayapp.com", "writing"],
  ["overleaf.com", "writing"],
  ["wordpress.com", "writing"],
  ["ghost.io", "writing"],
  ["substack.com", "writing"],
  ["deepl.com", "writing"],
  // communication
  [HOST.slack, "communication"],
  ["discord.com", "communication"],
  [HOST.teams, "communication"],
  ["web.whatsapp.com", "communication"],
  ["web.telegram.org", "communication"],
  ["chat.google.com", "communication"],
  // mail
  ["mail.google.com", "mail"],
  ["outlook.office.com", "mail"],
  ["outlook.live.com", "mail"],
  ["outlook.office365.com", "mail"],
  ["mail.proton.me", "mail"],
  ["app.fastmail.com", "mail"],
  ["app.hey.com", "mail"],
  // admin
  ["calendar.google.com", "admin"],
  ["stripe.com", "admin"],
  ["paypal.com", "admin"],
  ["lexoffice.de", "admin"],
  ["sevdesk.de", "admin"],
  ["qbo.intuit.com", "admin"],
  ["xero.com", "admin"],
  ["freshbooks.com", "admin"],
  ["harvestapp.com", "admin"],
  // meeting
  [HOST.googleMeet, "meeting"],
  [HOST.zoom, "meeting"],
  [HOST.whereby, "meeting"],
  [HOST.around, "meeting"],
  // social
  [HOST.x, "social"],
  [HOST.twitter, "social"],
  [HOST.instagram, "social"],
  ["facebook.com", "social"],
  ["business.facebook.com", "social"],
  [HOST.linkedin, "social"],
  [HOST.tiktok, "social"],
  [HOST.threadsOld, "social"],
  [HOST.threads, "social"],
  [HOST.bluesky, "social"],
  [HOST.pinterest, "social"],
  ["reddit.com", "social"],
  [HOST.behance, "social"],
  [HOST.dribbble, "social"],
  ["buffer.com", "social"],
  ["hootsuite.com", "social"],
  ["later.com", "social"],
  [HOST.youtubeStudio, "social"],
  // video
  [HOST.youtube, "video"],
  ["vimeo.com", "video"],
  ["twitch.tv", "video"],
  ["loom.com", "video"],
  // ai
  ["chatgpt.com", "ai"],
  ["chat.openai.com", "ai"],
  ["claude.ai", "ai"],
  ["gemini.google.com", "ai"],
  ["perplexity.ai", "ai"],
  ["copilot.microsoft.com", "ai"],
  ["chat.mistral.ai", "ai"],
  ["v0.app", "ai"],
  ["lovable.dev", "ai"],
  ["bolt.new", "ai"],
  ["midjourney.com", "ai"],
  // admin, kept last: our own web domain
  [KELVO_WEB_DOMAIN, "admin"],
];

export const CATEGORY_BY_HOST: ReadonlyMap<string, string> = new Map(ROWS);

// The category of the host, else of its nearest parent domain of two or more labels.
export function categoryOf(host: string): string | undefined {
  const labels = host.split(".");
  for (let i = 0; i < labels.length - 1; i++) {
    const category = CATEGORY_BY_HOST.get(labels.slice(i).join("."));
    if (category !== undefined) return category;
  }
  return undefined;
}
