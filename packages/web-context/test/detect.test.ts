import vm from "node:vm";
import { describe, expect, it } from "vitest";
import { bundle } from "../build.mjs";
import { CASES, load } from "./script";

// A high half not followed by a low one, or a low half not preceded by a high one
// (String.prototype.isWellFormed needs Node 20).
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("kelvoDetect in a bare engine", () => {
  const engine = load();

  it.each(CASES)("$name", ({ url, title, expect: expected }) => {
    const answer = engine.detect(url, title);
    expect(answer).toBe(expected === null ? null : JSON.stringify(expected));
  });

  it("defines only kelvoDetect and the URL fallback", () => {
    const bare = vm.runInContext("Object.getOwnPropertyNames(globalThis)", vm.createContext({})) as string[];
    const added = engine.globals().filter((name) => !bare.includes(name));
    expect(added.sort()).toEqual(["URL", "kelvoDetect"]);
  });

  it("keeps an engine's own URL", () => {
    const withUrl = load(undefined, { URL });
    expect(withUrl.context.URL).toBe(URL);
    const answer = JSON.parse(withUrl.detect("https://github.com/acme/widgets/issues/7", "") as string);
    expect(answer.context.item).toEqual({ type: "issue", key: "#7" });
  });

  it("answers a missing title like an empty one", () => {
    const url = "https://github.com/acme/widgets/issues/7";
    expect(engine.detect(url, undefined)).toBe(engine.detect(url, ""));
    expect(engine.detect(url, null)).toBe(engine.detect(url, ""));
  });

  it("never returns a lone surrogate half, whatever the cut", () => {
    // Every position of a pair around the 200-unit project limit and the 300-unit title limit.
    for (let pad = 195; pad <= 302; pad++) {
      const name = `${"x".repeat(pad)}\u{1F680}${"y".repeat(120)}`;
      const text = engine.detect("https://docs.google.com/spreadsheets/d/1x/edit", `${name} - Google Sheets`) as string;
      expect(LONE_SURROGATE.test(text), `pad ${pad}`).toBe(false);
    }
  });
});

describe("build setting: the API host", () => {
  it("puts the API host's parent domain in the table", async () => {
    const engine = load(await bundle("api.tracker.example.org"));
    const own = JSON.parse(engine.detect("https://app.tracker.example.org/", "") as string);
    expect(own.context).toEqual({ category: "admin" });
    const old = JSON.parse(engine.detect("https://app.kelvo.example/", "") as string);
    expect(old.context).toEqual({});
  });

  it.each(["localhost", "kelvo.example", "API.Kelvo.Example", "api.kelvo.example/", ""])(
    "refuses %j",
    async (host) => {
      await expect(bundle(host)).rejects.toThrow(/KELVO_API_HOST/);
    },
  );
});
