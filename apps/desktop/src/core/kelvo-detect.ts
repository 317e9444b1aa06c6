// The desktop frame of the categoriser and the entry point of its one-script build.
//
// Evaluating the built script defines the global function kelvoDetect(url, title) and, in an
// engine without a global URL, installs MiniUrl under that name. Nothing else becomes visible:
// the bundle's body runs inside a function called once.

import {
  describe, detectContext, hostOf, readUrl, sessionKeyOf, sessionLabelOf,
} from "../../../../packages/web-context/src/index";
import { MiniUrl } from "./mini-url";

const global = globalThis as unknown as { URL?: unknown; kelvoDetect?: unknown };

if (typeof global.URL !== "function") global.URL = MiniUrl;

// JSON text {host, context, sessionKey, label, summary?}, or null when the address cannot be
// read or has no host.
function kelvoDetect(url: string, title: string): string | null {
  let host: string;
  try {
    host = hostOf(readUrl(url));
  } catch {
    return null;
  }
  if (!host) return null;
  const context = detectContext(url, title);
  return JSON.stringify({
    host,
    context,
    sessionKey: sessionKeyOf(host, context),
    label: sessionLabelOf(host, context),
    summary: describe(context),
  });
}

global.kelvoDetect = kelvoDetect;
