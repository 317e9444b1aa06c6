// Shared types and text helpers of the categoriser.
//
// Everything here must run in a bare ECMAScript engine: no URL, TextEncoder or console.

export interface Item {
  type?: string;
  key?: string;
  title?: string;
}

// What a parser found on a page; `limit` clips it and drops empty members.
export interface Context {
  site?: string;
  category?: string;
  workspace?: string;
  project?: string;
  projectKey?: string;
  remote?: string;
  item?: Item;
}

// The part of a parsed address the categoriser reads (WHATWG URL or the frame's fallback).
export interface PageUrl {
  readonly href: string;
  readonly protocol: string;
  readonly hostname: string;
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
  readonly searchParams: { get(name: string): string | null };
}

export interface Hints {
  siteName?: string;
  breadcrumbs?: string[];
}

export interface Page {
  url: PageUrl;
  segs: string[];
  host: string;
  title: string;
  hints: Hints;
}

export type Parser = (page: Page) => Context | null;

// An issue key such as ENG-42: project key in group 1, number in group 2.
export const ISSUE_KEY = /\b([A-Z][A-Z0-9_]{1,19})-(\d{1,7})\b/;

const DIGITS = /^\d+$/;

export function isDigits(s: string | null | undefined): s is string {
  return s !== undefined && s !== null && DIGITS.test(s);
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// The first `units` UTF-16 code units of s, one fewer when the cut would split a surrogate
// pair: a lone half cannot be encoded as UTF-8 and would make the whole answer unreadable.
export function cutUnits(s: string, units: number): string {
  if (s.length <= units) return s;
  let end = units;
  if (end > 0 && isHighSurrogate(s.charCodeAt(end - 1)) && isLowSurrogate(s.charCodeAt(end))) {
    end -= 1;
  }
  return s.slice(0, end);
}

// Trimmed s of at most max code units; a longer text ends in "…".
export function clip(s: string | null | undefined, max: number): string | undefined {
  if (s === undefined || s === null || s === "") return undefined;
  const trimmed = s.trim();
  if (trimmed.length > max) return cutUnits(trimmed, max - 1) + "\u2026";
  return trimmed;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A copy without undefined, null or empty-text members; nested objects are compacted too and
// dropped when nothing is left of them.
export function compact<T extends object>(obj: T): T {
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(obj)) {
    if (value === undefined || value === null || value === "") continue;
    if (isPlainObject(value)) {
      const inner = compact(value);
      if (Object.keys(inner).length === 0) continue;
      out[name] = inner;
    } else {
      out[name] = value;
    }
  }
  return out as T;
}

export function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Separators that browsers' titles put before a service name: - – — · | ,
const SEPARATOR = "[-\u2013\u2014\u00b7|,]";
const suffixPatterns = new Map<string, RegExp>();

function suffixPattern(suffix: string): RegExp {
  let re = suffixPatterns.get(suffix);
  if (re === undefined) {
    re = new RegExp(`\\s*${SEPARATOR}\\s*${escapeRe(suffix)}\\s*$`, "i");
    suffixPatterns.set(suffix, re);
  }
  return re;
}

// The title without trailing " - Service" parts, each suffix removed at most once, in order.
export function stripSuffix(title: string, ...suffixes: string[]): string {
  let rest = title.trim();
  for (const suffix of suffixes) rest = rest.replace(suffixPattern(suffix), "");
  return rest.trim();
}

export function unslug(s: string): string {
  return s.replace(/[-_+]+/g, " ").replace(/\s+/g, " ").trim();
}

// Ids rather than names: long numbers, hashes, opaque tokens.
export function looksTechnical(s: string): boolean {
  return /^\d{6,}$/.test(s) || /^[0-9a-f]{16,}$/i.test(s) || /^[A-Za-z0-9_-]{20,}$/.test(s);
}

// Percent-decoded path piece; a broken escape keeps the piece as it is.
export function decodeSegment(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// Query decoding: "+" is a space; a broken escape returns the raw text, "+" signs included.
export function decodeQuery(s: string): string {
  try {
    return decodeURIComponent(s.replace(/\+/g, " "));
  } catch {
    return s;
  }
}

// The text before the first occurrence of sep (all of s when it has none), trimmed.
export function before(s: string, sep: string): string {
  const at = s.indexOf(sep);
  return (at < 0 ? s : s.slice(0, at)).trim();
}
