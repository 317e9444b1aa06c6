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

const setHidden = (ui: Ui, hidden: boolean) =>
  ui.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

const isCurrent = (ui: Ui) => ui.page.evaluate(() => document.querySelector('[data-current="no"]') === null);

/** From now on, records every state of the page after a change of its document: whether it
 *  may paint, and the day's total it shows. */
const recordFrames = (ui: Ui) =>
  ui.page.evaluate(() => {
    const w = window as unknown as { __frames: Array<{ current: boolean; total: string | null }> };
    w.__frames = [];
    new MutationObserver(() => {
      const total = document.querySelector('[data-day-total]');
      w.__frames.push({ current: document.querySelector('[data-current="no"]') === null, total: total ? total.textContent : null });
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });

const frames = (ui: Ui) =>
  ui.page.evaluate(() => (window as unknown as { __frames: Array<{ current: boolean; total: string | null }> }).__frames);

/** Makes every "day" call fail from now on. */
const failDayCalls = (ui: Ui) =>
  ui.page.evaluate(() => {
    const w = window as unknown as { __kelvoTest: { answer: (c: string, a: unknown) => unknown } };
    const real = w.__kelvoTest.answer;
    w.__kelvoTest.answer = (c, a) => (c === 'day' ? { err: 'broken' } : real(c, a));
  });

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

    await setHidden(ui, true);
    await ui.page.clock.runFor(5 * 60_000);
    expect(await counts(ui)).toEqual({ state: 1, day: 1, blocks: 1 });
    expect(await isCurrent(ui)).toBe(false);

    // Shown: one call at once; until its answer the old view stays invisible.
    await ui.configure({ hold: ['state'] });
    await setHidden(ui, false);
    await ui.settle();
    expect(await counts(ui)).toEqual({ state: 2, day: 1, blocks: 1 });
    expect(await isCurrent(ui)).toBe(false);
    expect(await ui.release('state')).toBe(1);
    await ui.configure({ hold: [] });
    await ui.until('the page is current', () => isCurrent(ui));
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 2 });

    // The poll runs again while shown, once.
    await ui.page.clock.runFor(30_000);
    expect((await counts(ui)).state).toBe(3);
    await ui.assertClean();
  });

  // The day's totals come from the spans, which the page asks for with the new snapshot: the
  // page shown again paints nothing until both have come, and never the numbers of before.
  test('shown again, the page paints once it has the snapshot and the spans asked for with it', async () => {
    const ui = await open({ [TODAY]: dayBlocks([], 0, 0) });
    await ui.until('the first total', async () => (await ui.text()).includes('1h 00m'));
    await setHidden(ui, true);
    await ui.page.clock.runFor(5 * 60_000);
    await ui.configure({
      days: { [TODAY]: [span('Editor', '09:00', '10:00'), span('Mail', '13:30', '14:05')] },
      hold: ['state', 'day'],
    });
    await recordFrames(ui);
    await setHidden(ui, false);
    await ui.settle();
    // The snapshot first; the spans are asked for with it, not before.
    expect(await counts(ui)).toEqual({ state: 2, day: 1, blocks: 1 });
    expect(await ui.release('state')).toBe(1);
    await ui.settle();
    expect(await counts(ui)).toEqual({ state: 2, day: 2, blocks: 2 });
    expect(await isCurrent(ui)).toBe(false);
    expect(await ui.release('day')).toBe(1);
    await ui.until('the page is current', () => isCurrent(ui));
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('1h 35m');
    // Every state the page could have painted since the show: hidden, or the new total.
    const shown = (await frames(ui)).filter((f) => f.current);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.map((f) => f.total)).toEqual(shown.map(() => '1h 35m'));
    await ui.assertClean();
  });

  test.each([
    { name: 'on the Settings tab the snapshot alone', tab: 'Settings', day: 'answers', total: null, dayCalls: 1 },
    { name: 'a failing day call keeps the spans it had', tab: 'Activity', day: 'fails', total: '1h 00m', dayCalls: 2 },
  ])('shown again: $name lets the page paint', async ({ tab, day, total, dayCalls }) => {
    const ui = await open({ [TODAY]: dayBlocks([], 0, 0) });
    await ui.until('the first total', async () => (await ui.text()).includes('1h 00m'));
    if (tab === 'Settings') await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await setHidden(ui, true);
    await ui.configure({ days: { [TODAY]: [span('Editor', '09:00', '11:00')] } });
    if (day === 'fails') await failDayCalls(ui);
    await setHidden(ui, false);
    await ui.until('the page is current', () => isCurrent(ui));
    expect((await counts(ui)).day).toBe(dayCalls);
    const shownTotal = ui.page.locator('[data-day-total]');
    expect((await shownTotal.count()) > 0 ? await shownTotal.innerText() : null).toBe(total);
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
