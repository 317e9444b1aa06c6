// Builds dist/kelvo-detect.js: the categoriser and its desktop frame as one strict, classic,
// self-contained script, which the native build embeds as text.
//
//   KELVO_API_HOST=api.example.org npm run build   (default api.kelvo.example)
//
// The file is rewritten only when its text changes, so the native build does not recompile
// the embedded copy for nothing.

import { build } from "esbuild";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const ENTRY = resolve(here, "../../apps/desktop/src/core/kelvo-detect.ts");
export const OUTFILE = resolve(here, "dist/kelvo-detect.js");
export const DEFAULT_API_HOST = "api.kelvo.example";

// Our web domain is the API host's parent, and the categoriser looks domains up with two labels
// or more, so the API host needs three.
const HOST_NAME = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?){2,}$/;

export async function bundle(apiHost = DEFAULT_API_HOST) {
  if (!HOST_NAME.test(apiHost)) {
    throw new Error(`KELVO_API_HOST must be a lower-case host name of three or more labels: ${apiHost}`);
  }
  const result = await build({
    entryPoints: [ENTRY],
    bundle: true,
    write: false,
    format: "iife",
    platform: "neutral",
    target: "es2020",
    charset: "ascii",
    legalComments: "none",
    define: { __KELVO_API_HOST__: JSON.stringify(apiHost) },
    logLevel: "warning",
    outfile: OUTFILE,
  });
  if (result.outputFiles.length !== 1) throw new Error("expected exactly one output file");
  const text = result.outputFiles[0].text;
  // The modules are ES modules, hence strict; the script must say so itself as a classic script.
  if (!text.startsWith('"use strict";')) throw new Error("the built script is not in strict mode");
  return text;
}

async function main() {
  const text = await bundle(process.env.KELVO_API_HOST || DEFAULT_API_HOST);
  let current = null;
  try {
    current = readFileSync(OUTFILE, "utf8");
  } catch {
    // first build
  }
  if (current !== text) {
    // Readers (the native build) never see a half-written file.
    mkdirSync(dirname(OUTFILE), { recursive: true });
    const temporary = `${OUTFILE}.${process.pid}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, OUTFILE);
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error instanceof Error ? error.message : error);
    process.exit(1);
  });
}
