// Refresh economy: what each event, poll and day change costs in calls to the shell.
// The page's clock stands still; the tests move it.
import { describe, expect, test } from 'vitest';
import type { Ui } from './harness';
import { connection, dayBlocks, NOW, snapshot, span, TODAY, YESTERDAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();

async function counts(ui: Ui) {
  await ui.settle();
  return { state: await ui.count('state'), day: await ui.count('day'), blocks: await ui.count('blocks') };
}

const open = (blocks = {}) =>
  suite.open({ now: NOW, bridge: { snapshot: snapshot({ connection: connection() }), days: { [TODAY]: [span('Editor', '09:00', '10:00')] }, blocks } });

describe('refresh economy', () => {
  test('start, change event, 30 s poll and the one-minute blocks throttle', async () => {
    const ui = await open({ [TODAY]: dayBlocks([], 0, 0) });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    expect(await ui.listeners()).toEqual({ active: 1, removed: 0 });

    await ui.emit();
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 1 });

    await ui.page.clock.runFor(29_999);
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 1 });
    await ui.page.clock.runFor(1);
    expect(await counts(ui)).toEqual({ state: 3, day: 3, blocks: 1 });

    await ui.page.clock.runFor(30_000);
    expect(await counts(ui)).toEqual({ state: 4, day: 4, blocks: 2 });

    // Nothing more happens while nothing happens: no fetch loop.
    await ui.settle(100);
    expect(await counts(ui)).toEqual({ state: 4, day: 4, blocks: 2 });

    // One poll, not one per render: three more in 90 s.
    for (let i = 0; i < 3; i++) {
      await ui.page.clock.runFor(30_000);
      await ui.settle();
    }
    expect(await counts(ui)).toEqual({ state: 7, day: 7, blocks: 3 });
    expect(await ui.listeners()).toEqual({ active: 1, removed: 0 });
    await ui.assertClean();
  });

  test('a hidden page does not poll; shown again, it asks once and shows nothing stale until the answer', async () => {
    const ui = await open({ [TODAY]: dayBlocks([], 0, 0) });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    const setHidden = (hidden: boolean) =>
      ui.page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { value: h, configurable: true });
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    const current = () => ui.page.evaluate(() => document.querySelector('[data-current="no"]') === null);

    await setHidden(true);
    await ui.page.clock.runFor(5 * 60_000);
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    expect(await current()).toBe(false);

    // Shown: one call at once; until its answer the old view stays invisible.
    await ui.configure({ hold: ['state'] });
    await setHidden(false);
    await ui.settle();
    expect(await counts(ui)).toEqual({ state: 2, day: 1, blocks: 1 });
    expect(await current()).toBe(false);
    expect(await ui.release('state')).toBe(1);
    await ui.configure({ hold: [] });
    await ui.until('the page is current', current);
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 2 });

    // The poll runs again while shown, once.
    await ui.page.clock.runFor(30_000);
    expect((await counts(ui)).state).toBe(3);
    await ui.assertClean();
  });

  test('a failing blocks command shows local blocks and is not retried before a minute', async () => {
    const ui = await open({ '*': { error: 'HTTP 502' } });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    await ui.settle(100);
    await ui.emit();
    await ui.emit();
    expect(await counts(ui)).toEqual({ state: 3, day: 3, blocks: 1 });
    expect(await ui.text()).toContain('kelvo cannot be reached');
    await ui.page.clock.runFor(60_000);
    expect((await counts(ui)).blocks).toBe(2);
    await ui.assertClean();
  });

  test('failing state and day calls change nothing and cause no retries', async () => {
    const ui = await open({ '*': dayBlocks([], 0, 0) });
    await ui.settle();
    await ui.page.evaluate(() => {
      const w = window as unknown as { __kelvoTest: { answer: (c: string, a: unknown) => unknown } };
      const real = w.__kelvoTest.answer;
      w.__kelvoTest.answer = (c, a) => (c === 'state' || c === 'day' ? { err: 'broken' } : real(c, a));
    });
    const before = await ui.text();
    await ui.emit();
    await ui.page.clock.runFor(30_000);
    expect(await counts(ui)).toEqual({ state: 3, day: 1, blocks: 1 });
    expect(await ui.text()).toBe(before);
    await ui.assertClean();
  });

  test('connecting and disconnecting fetch the blocks at once, showing loading first', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Editor', '09:00', '10:00')] }, blocks: { '*': dayBlocks([], 0, 0) } },
    });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    await ui.configure({ snapshot: snapshot({ connection: connection() }), hold: ['blocks'] });
    await ui.emit();
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 2 });
    expect(await ui.text()).toContain('Loading blocks…');
    await ui.release('blocks');
    await ui.settle();
    expect(await ui.text()).toContain('No blocks on this day.');
    await ui.configure({ snapshot: snapshot() });
    await ui.emit();
    expect((await counts(ui)).blocks).toBe(3);
    await ui.assertClean();
  });

  test('only the minute passing keeps the shown blocks until the reply', async () => {
    const ui = await open({ '*': dayBlocks([], 0, 0) });
    await ui.settle();
    await ui.configure({ hold: ['blocks'] });
    await ui.page.clock.runFor(60_000);
    expect((await counts(ui)).blocks).toBe(2);
    expect(await ui.text()).toContain('No blocks on this day.');
    expect(await ui.text()).not.toContain('Loading blocks…');
    await ui.assertClean();
  });

  test('switching tabs keeps one listener and one poll; coming back fetches the blocks again', async () => {
    const ui = await open({ '*': dayBlocks([], 0, 0) });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    for (let i = 0; i < 3; i++) {
      await ui.page.getByRole('tab', { name: /Settings/ }).click();
      await ui.page.getByRole('tab', { name: 'Activity' }).click();
    }
    const c = await counts(ui);
    expect(c).toEqual({ state: 1, day: 4, blocks: 4 });
    expect(await ui.listeners()).toEqual({ active: 1, removed: 0 });
    await ui.page.clock.runFor(30_000);
    expect((await counts(ui)).state).toBe(2);
    await ui.assertClean();
  });

  test('a day change fetches at once; going back within the minute fetches again', async () => {
    const ui = await open({ '*': dayBlocks([], 0, 0) });
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    await ui.page.getByRole('button', { name: 'Previous day' }).click();
    expect(await counts(ui)).toEqual({ state: 1, day: 2, blocks: 2 });
    await ui.page.getByRole('button', { name: 'Next day' }).click();
    expect(await counts(ui)).toEqual({ state: 1, day: 3, blocks: 3 });
    const dates = (await ui.calls('blocks')).map((c) => c.args.date);
    expect(dates).toEqual([TODAY, YESTERDAY, TODAY]);
    await ui.assertClean();
  });

  test('state replies that cross: the older one does not replace the newer', async () => {
    const ui = await open({ '*': dayBlocks([], 0, 0) });
    await ui.configure({ hold: ['state'] });
    await ui.configure({ snapshot: snapshot({ connection: connection(), idle: true }) });
    await ui.emit();
    await ui.configure({ snapshot: snapshot({ connection: connection(), prefs: { paused: true, privateApps: [], launchAtLogin: true, beta: false, agentContext: true } }) });
    await ui.emit();
    expect(await ui.release('state', undefined, true)).toBe(2);
    await ui.settle();
    expect(await ui.page.locator('header').innerText()).toContain('Paused');
    await ui.assertClean();
  });
});
