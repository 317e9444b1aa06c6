// Loads the built script the way the program does: evaluated once in a fresh global scope that,
// like the embedded engine, has no URL, URLSearchParams, TextEncoder or console.

import { readFileSync } from "node:fs";
import vm from "node:vm";

export const SCRIPT_PATH = new URL("../dist/kelvo-detect.js", import.meta.url);

export interface Engine {
  context: vm.Context;
  detect(url: unknown, title: unknown): unknown;
  globals(): string[];
}

export function load(text = readFileSync(SCRIPT_PATH, "utf8"), extra: object = {}): Engine {
  const context = vm.createContext({ ...extra });
  vm.runInContext(text, context, { filename: "eval_script" });
  return {
    context,
    detect: (url, title) => (context.kelvoDetect as (u: unknown, t: unknown) => unknown)(url, title),
    globals: () => vm.runInContext("Object.getOwnPropertyNames(globalThis)", context) as string[],
  };
}

export interface Case {
  name: string;
  url: string;
  title: string;
  expect: unknown;
}

export const CASES: Case[] = JSON.parse(
  readFileSync(new URL("./detect-cases.json", import.meta.url), "utf8"),
) as Case[];
