// Runs the built UI in Debian's Chromium: dist is served on 127.0.0.1 with the
// production content security policy; a stand-in for the shell's bridge is injected
// before the page; every other request is refused and counted; page errors, console
// errors and policy violations are collected so each test can require a clean run.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, '..', '..', 'dist');
export const OUTPUT = join(here, '..', '..', 'test-output');

/** The shell's policy for the page, with the script hash it adds for renderer.js. */
export function contentSecurityPolicy(scriptHash: string): string {
  return [
    "default-src 'self'",
    `script-src 'self' ${scriptHash}`,
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    "img-src 'self' data:",
    'connect-src ipc: http://ipc.localhost',
  ].join('; ');
}

export interface Served {
  origin: string;
  refused: string[];
  close(): Promise<void>;
}

export async function serveDist(): Promise<Served> {
  const html = readFileSync(join(DIST, 'index.html'));
  const js = readFileSync(join(DIST, 'renderer.js'));
  const hash = `'sha256-${createHash('sha256').update(js).digest('base64')}'`;
  const csp = contentSecurityPolicy(hash);
  const refused: string[] = [];
  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0];
    if (req.method === 'GET' && (path === '/' || path === '/index.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': csp });
      res.end(html);
    } else if (req.method === 'GET' && path === '/renderer.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
      res.end(js);
    } else {
      refused.push(`${req.method} ${req.url}`);
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    refused,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export type Json = null | boolean | number | string | Json[] | { [k: string]: Json };
export type BlocksReply = { ok: Json } | { error: string };

export interface BridgeConfig {
  snapshot: Json;
  days?: Record<string, Json>;
  /** Per date, or "*" for any date; without an entry "blocks" rejects with "not-connected". */
  blocks?: Record<string, BlocksReply>;
  /** Commands whose replies wait until released. */
  hold?: string[];
}

export interface Call {
  cmd: string;
  args: Record<string, Json>;
}

/** The stand-in bridge, run in the page before its own script. */
function standIn(cfg: BridgeConfig) {
  type Held = { cmd: string; args: Record<string, unknown>; settle: () => void };
  const clone = (v: unknown) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const T = {
    cfg,
    log: [] as Array<{ cmd: string; args: unknown }>,
    listeners: new Map<number, { event: string; handler: (p: unknown) => void }>(),
    nextId: 1,
    unlistened: 0,
    held: [] as Held[],
    hold: new Set(cfg.hold ?? []),
    violations: [] as string[],
    emit(event: string) {
      for (const l of [...T.listeners.values()]) if (l.event === event) l.handler(null);
    },
    release(cmd?: string, date?: string, newestFirst = false) {
      const out = T.held.filter((h) => (!cmd || h.cmd === cmd) && (!date || h.args.date === date));
      T.held = T.held.filter((h) => !out.includes(h));
      for (const h of newestFirst ? out.reverse() : out) h.settle();
      return out.length;
    },
    answer(cmd: string, args: Record<string, unknown>): { ok: unknown } | { err: string } {
      if (cmd === 'state') return { ok: T.cfg.snapshot };
      if (cmd === 'day') return { ok: T.cfg.days?.[String(args.date)] ?? [] };
      if (cmd === 'blocks') {
        const r = T.cfg.blocks?.[String(args.date)] ?? T.cfg.blocks?.['*'] ?? { error: 'not-connected' };
        return 'error' in r ? { err: r.error } : { ok: r.ok };
      }
      if (cmd === 'act') return { ok: null };
      return { err: `unknown command ${cmd}` };
    },
  };
  document.addEventListener('securitypolicyviolation', (e) => {
    T.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  (window as unknown as { __kelvoTest: typeof T }).__kelvoTest = T;
  (window as unknown as { __kelvo: unknown }).__kelvo = {
    invoke(cmd: string, args: Record<string, unknown>) {
      T.log.push({ cmd, args: clone(args) });
      return new Promise((resolve, reject) => {
        // The reply is what the shell knew when the call arrived.
        const a = T.answer(cmd, args);
        const reply = 'err' in a ? a : { ok: clone(a.ok) };
        const settle = () => {
          if ('err' in reply) reject(reply.err);
          else resolve(clone(reply.ok));
        };
        if (T.hold.has(cmd)) T.held.push({ cmd, args, settle });
        else Promise.resolve().then(settle);
      });
    },
    listen(event: string, handler: (p: unknown) => void) {
      const id = T.nextId++;
      T.listeners.set(id, { event, handler });
      return Promise.resolve(() => {
        if (T.listeners.delete(id)) T.unlistened++;
      });
    },
  };
}

export interface UiOptions {
  bridge: BridgeConfig;
  /** Fake clock start; time then stands still until the test moves it. */
  now?: Date;
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  reducedMotion?: 'reduce' | 'no-preference';
  /** Wait for the first render (default true). */
  waitForRender?: boolean;
}

export class Ui {
  readonly errors: string[] = [];
  readonly requests: string[] = [];
  readonly offsite: string[] = [];
  private readonly refusedBefore: number;

  private constructor(
    readonly context: BrowserContext,
    readonly page: Page,
    private readonly served: Served,
  ) {
    this.refusedBefore = served.refused.length;
  }

  static async open(browser: Browser, served: Served, opts: UiOptions): Promise<Ui> {
    const context = await browser.newContext({
      viewport: opts.viewport ?? { width: 440, height: 720 },
      locale: 'en-GB',
      timezoneId: 'Europe/Berlin',
      reducedMotion: opts.reducedMotion ?? 'no-preference',
      serviceWorkers: 'block',
    });
    const page = await context.newPage();
    const ui = new Ui(context, page, served);
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(served.origin + '/')) return route.continue();
      ui.offsite.push(url);
      return route.abort('blockedbyclient');
    });
    page.on('request', (r) => ui.requests.push(r.url()));
    page.on('pageerror', (e) => ui.errors.push(`pageerror: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error' || /Content Security Policy|Refused to/i.test(m.text())) ui.errors.push(`console: ${m.text()}`);
    });
    if (opts.storage) {
      await context.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
      }, opts.storage);
    }
    if (opts.now) {
      // Installed a little earlier, then run up to "now" and held there.
      await page.clock.install({ time: opts.now.getTime() - 10_000 });
      await page.clock.pauseAt(opts.now);
    }
    await context.addInitScript(standIn as unknown as (arg: unknown) => void, opts.bridge as unknown);
    await page.goto(served.origin + '/');
    if (opts.waitForRender !== false) await page.locator('header').waitFor();
    return ui;
  }

  calls(cmd?: string): Promise<Call[]> {
    return this.page.evaluate((c) => {
      const log = (window as unknown as { __kelvoTest: { log: Call[] } }).__kelvoTest.log;
      return c ? log.filter((x) => x.cmd === c) : log;
    }, cmd) as Promise<Call[]>;
  }

  async count(cmd: string): Promise<number> {
    return (await this.calls(cmd)).length;
  }

  /** Lets pending replies, renders and effects run: a number of message-channel rounds,
   *  which the fake clock does not hold back. */
  async settle(rounds = 30): Promise<void> {
    await this.page.evaluate(async (n) => {
      for (let i = 0; i < n; i++) {
        await new Promise<void>((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(0);
        });
      }
    }, rounds);
  }

  /** Polls a condition in the page until it holds (a wait for a result, not for a timer). */
  async until(what: string, fn: () => boolean | Promise<boolean>, timeoutMs = 5000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await fn()) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await this.settle(5);
    }
  }

  text(): Promise<string> {
    return this.page.evaluate(() => document.body.innerText);
  }

  emit(event = 'kelvo:changed'): Promise<void> {
    return this.page.evaluate((e) => (window as unknown as { __kelvoTest: { emit(e: string): void } }).__kelvoTest.emit(e), event);
  }

  /** Replaces parts of the stand-in's configuration. */
  configure(patch: Partial<BridgeConfig>): Promise<void> {
    return this.page.evaluate((text: string) => {
      const T = (window as unknown as { __kelvoTest: { cfg: Record<string, unknown>; hold: Set<string> } }).__kelvoTest;
      for (const [k, v] of Object.entries(JSON.parse(text) as Record<string, unknown>)) {
        if (k === 'hold') T.hold = new Set(v as string[]);
        else T.cfg[k] = v;
      }
    }, JSON.stringify(patch));
  }

  /** Answers held calls (of one command, one date), oldest first unless asked otherwise. */
  release(cmd?: string, date?: string, newestFirst = false): Promise<number> {
    return this.page.evaluate(
      ([c, d, n]) =>
        (window as unknown as { __kelvoTest: { release(c?: string, d?: string, n?: boolean): number } }).__kelvoTest.release(
          c ?? undefined,
          d ?? undefined,
          n,
        ),
      [cmd ?? null, date ?? null, newestFirst] as const,
    );
  }

  listeners(): Promise<{ active: number; removed: number }> {
    return this.page.evaluate(() => {
      const T = (window as unknown as { __kelvoTest: { listeners: Map<number, unknown>; unlistened: number } }).__kelvoTest;
      return { active: T.listeners.size, removed: T.unlistened };
    });
  }

  /** No page error, console error or policy violation; only the page and its script were
   *  requested and nothing else was even tried. */
  async assertClean(allow: RegExp[] = []): Promise<void> {
    const violations = await this.page
      .evaluate(() => (window as unknown as { __kelvoTest: { violations: string[] } }).__kelvoTest.violations)
      .catch(() => [] as string[]);
    const errors = [...this.errors, ...violations.map((v) => `csp: ${v}`)].filter((e) => !allow.some((a) => a.test(e)));
    const paths = this.requests.map((u) => (u.startsWith(this.served.origin) ? u.slice(this.served.origin.length) : u));
    const problems = [
      ...errors,
      ...this.offsite.map((u) => `off-site request: ${u}`),
      ...this.served.refused.slice(this.refusedBefore).map((u) => `refused by server: ${u}`),
      ...paths.filter((p) => p !== '/' && p !== '/renderer.js').map((p) => `unexpected request: ${p}`),
    ];
    if (problems.length > 0) throw new Error(problems.join('\n'));
  }

  /** Saves a picture under test-output/ for a person to look at. */
  async screenshot(name: string, fullPage = true): Promise<void> {
    mkdirSync(OUTPUT, { recursive: true });
    await this.page.screenshot({ path: join(OUTPUT, `${name}.png`), fullPage });
  }

  close(): Promise<void> {
    return this.context.close();
  }
}
