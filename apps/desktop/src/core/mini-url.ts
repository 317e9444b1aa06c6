// The address reader of engines without a WHATWG URL (the program's embedded engine has none).
//
// It reads just what the categoriser needs, with one regular expression: no percent-decoding of
// the host, no conversion of international names, ports and user parts skipped.

import { decodeQuery, type PageUrl } from "../../../../packages/web-context/src/util";

// scheme:, //, optional user@, host (bracketed literal or a run without : / ? #), optional
// :port, path, ?query, #fragment.
const URL_PARTS =
  /^([a-z][a-z0-9+.-]*:)\/\/(?:[^@/?#]*@)?(\[[^\]]*\]|[^:/?#]*)(?::\d*)?([^?#]*)(\?[^#]*)?(#.*)?$/i;

// A query string's entries; get() answers with the first value of a name, like URLSearchParams.
export class Params {
  private readonly entries: ReadonlyArray<readonly [string, string]>;

  constructor(search: string) {
    const query = search.startsWith("?") ? search.slice(1) : search;
    this.entries = query
      .split("&")
      .filter((piece) => piece !== "")
      .map((piece) => {
        const eq = piece.indexOf("=");
        const name = eq < 0 ? piece : piece.slice(0, eq);
        const value = eq < 0 ? "" : piece.slice(eq + 1);
        return [decodeQuery(name), decodeQuery(value)] as const;
      });
  }

  get(name: string): string | null {
    const entry = this.entries.find(([entryName]) => entryName === name);
    return entry === undefined ? null : entry[1];
  }
}

export class MiniUrl implements PageUrl {
  readonly href: string;
  readonly protocol: string;
  readonly hostname: string;
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
  readonly searchParams: Params;

  constructor(href: string) {
    const match = URL_PARTS.exec(href);
    if (match === null) throw new TypeError(`Invalid URL: ${href}`);
    this.href = href;
    this.protocol = match[1]!.toLowerCase();
    this.hostname = match[2]!.toLowerCase();
    this.pathname = match[3] || "/";
    this.search = match[4] ?? "";
    this.hash = match[5] ?? "";
    this.searchParams = new Params(this.search);
  }
}
