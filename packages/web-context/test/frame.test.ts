// The helpers whose rules cannot be reached through kelvoDetect's fixed inputs.
import { describe, expect, it } from "vitest";
import { MiniUrl, Params } from "../../../apps/desktop/src/core/mini-url";
import { cleanHints, describe as summary, limit } from "../src/index";
import { categoryOf, CATEGORY_BY_HOST } from "../src/categories";
import { clip, compact, looksTechnical, stripSuffix, unslug } from "../src/util";

describe("MiniUrl", () => {
  it("reads the parts the categoriser uses", () => {
    const url = new MiniUrl("HTTPS://user:pw@Docs.Example.COM:8443/a/b%20c?x=1&y=a+b#top");
    expect([url.protocol, url.hostname, url.pathname, url.search, url.hash]).toEqual([
      "https:", "docs.example.com", "/a/b%20c", "?x=1&y=a+b", "#top",
    ]);
    expect(new MiniUrl("https://example.org").pathname).toBe("/");
  });

  it.each(["mailto:a@b.example", "no address", "//example.org/x", "1http://example.org/"])(
    "refuses %j",
    (href) => {
      expect(() => new MiniUrl(href)).toThrow(new TypeError(`Invalid URL: ${href}`));
    },
  );

  it("decodes query entries; a broken escape keeps the raw text", () => {
    const params = new Params("?q=a+b%20c&flag&&q=second&bad=50%+off&%71=named");
    expect(params.get("q")).toBe("a b c");
    expect(params.get("flag")).toBe("");
    expect(params.get("bad")).toBe("50%+off");
    expect(params.get("missing")).toBeNull();
  });
});

describe("limits and text helpers", () => {
  it("gives an item without a type the type page", () => {
    expect(limit({ site: "s", item: { title: "T" } })).toEqual({ site: "s", item: { type: "page", title: "T" } });
  });

  it("clips to exactly max units with an ellipsis", () => {
    expect(clip("  abc  ", 3)).toBe("abc");
    expect(clip("abcd", 3)).toBe("ab\u2026");
    expect(clip("", 3)).toBeUndefined();
    expect(clip("a\u{1F600}bc", 3)).toBe("a\u2026");
  });

  it("compacts nested objects and keeps lists", () => {
    expect(compact({ a: "", b: null, c: { d: undefined }, e: [], f: 0, g: { h: "x" } })).toEqual({
      e: [], f: 0, g: { h: "x" },
    });
  });

  it("joins where and item only when both exist and differ", () => {
    expect(summary({ project: "P", item: { type: "page", title: "P" } })).toBe("P");
    expect(summary({ workspace: "W", item: { type: "issue", key: "#1" } })).toBe("W \u00b7 #1");
    expect(summary({})).toBeUndefined();
  });

  it("strips each suffix once, in order, after any separator", () => {
    expect(stripSuffix("  Plan \u2014 Team | Notion  ", "notion")).toBe("Plan \u2014 Team");
    expect(stripSuffix("Doc - Jira - Jira", "Jira")).toBe("Doc - Jira");
    expect(stripSuffix("Doc, Tool (beta)", "Tool (beta)")).toBe("Doc");
    expect(stripSuffix("GitHub", "GitHub")).toBe("GitHub");
  });

  it("unslugs and spots technical ids", () => {
    expect(unslug("--a__b++c  d-")).toBe("a b c d");
    expect(["123456", "deadbeefdeadbeef", "Abc_def-ghi_jkl-mno_pq"].map(looksTechnical)).toEqual([true, true, true]);
    expect(["12345", "acme", "Q3-Planning"].map(looksTechnical)).toEqual([false, false, false]);
  });

  it("cleans hints", () => {
    const crumbs = ["Projects", 7, "PAY", ...Array.from({ length: 9 }, (_, i) => `c${i}`)];
    expect(cleanHints({ siteName: "x".repeat(70), breadcrumbs: crumbs })).toEqual({
      siteName: "x".repeat(60),
      breadcrumbs: ["Projects", "PAY", "c0", "c1", "c2", "c3", "c4", "c5"],
    });
    expect(cleanHints({ siteName: 3, breadcrumbs: "no" })).toEqual({});
  });
});

describe("category table", () => {
  it("has 138 distinct web hosts in 13 categories", () => {
    expect(CATEGORY_BY_HOST.size).toBe(138);
    expect(new Set(CATEGORY_BY_HOST.values()).size).toBe(13);
    for (const host of CATEGORY_BY_HOST.keys()) {
      expect(host).toMatch(/^[a-z0-9-]+(\.[a-z0-9-]+)+$/);
      expect(host.startsWith("www.")).toBe(false);
    }
  });

  it("ends with our own web domain", () => {
    expect([...CATEGORY_BY_HOST].at(-1)).toEqual(["kelvo.example", "admin"]);
  });

  it("never looks up a single label", () => {
    expect(categoryOf("com")).toBeUndefined();
    expect(categoryOf("a.b.stackexchange.com")).toBe("research");
  });
});
