// Day navigation, the per-day guards on late replies, the local fallback notes and the
// remembered list mode.
import { describe, expect, test } from 'vitest';
import { block, connection, dayBlocks, NOW, snapshot, span, TODAY, YESTERDAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();
const dayLabel = (ui: { page: import('playwright-core').Page }) => ui.page.locator('[data-day-label]').innerText();

describe('day navigation', () => {
  test('previous and next day, labels, and the next button disabled on today', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot(),
        days: { [TODAY]: [span('Editor', '09:00', '10:00')], [YESTERDAY]: [span('Mail', '08:00', '08:45', {}, YESTERDAY)] },
      },
    });
    const next = ui.page.getByRole('button', { name: 'Next day' });
    const prev = ui.page.getByRole('button', { name: 'Previous day' });
    expect(await dayLabel(ui)).toBe('Today');
    expect(await next.isDisabled()).toBe(true);
    await next.click({ force: true });
    expect(await dayLabel(ui)).toBe('Today');

    await prev.click();
    await ui.settle();
    expect(await dayLabel(ui)).toBe('Yesterday');
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('45m');
    expect(await next.isDisabled()).toBe(false);
    expect(await ui.page.locator('[data-now-card]').count()).toBe(0);

    await prev.click();
    await ui.settle();
    expect(await dayLabel(ui)).toBe('Wed 5 Mar');
    expect(await ui.text()).toContain('Nothing tracked on this day');
    expect(await ui.text()).toContain('kelvo only counts time while you use the computer.');

    await next.click();
    await next.click();
    await ui.settle();
    expect(await dayLabel(ui)).toBe('Today');
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('1h 00m');
    expect((await ui.calls('day')).map((c) => c.args.date)).toEqual([TODAY, YESTERDAY, '2025-03-05', YESTERDAY, TODAY]);
    await ui.assertClean();
  });

  test('a span over midnight counts on both days', async () => {
    const overnight = span('Editor', '23:30', '23:59', { endedAt: Date.parse(`${TODAY}T00:30:00+01:00`) }, YESTERDAY);
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days: { [TODAY]: [overnight], [YESTERDAY]: [overnight] } } });
    await ui.settle();
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('30m');
    await ui.page.getByRole('button', { name: 'Previous day' }).click();
    await ui.settle();
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('30m');
    await ui.assertClean();
  });

  test('at midnight a view on today moves on to the new day with the next snapshot', async () => {
    const ui = await suite.open({ now: new Date('2025-03-07T22:59:50Z'), bridge: { snapshot: snapshot() } });
    expect((await ui.calls('day')).map((c) => c.args.date)).toEqual([TODAY]);
    await ui.page.clock.runFor(30_000);
    await ui.settle();
    expect((await ui.calls('day')).map((c) => c.args.date)).toEqual([TODAY, '2025-03-08']);
    expect(await dayLabel(ui)).toBe('Today');
    await ui.assertClean();
  });
});

describe('late replies', () => {
  test('a blocks reply for a day no longer shown is dropped', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ connection: connection() }),
        days: { [TODAY]: [span('Editor', '09:00', '10:00')], [YESTERDAY]: [span('Editor', '09:00', '10:00', {}, YESTERDAY)] },
        blocks: { [TODAY]: dayBlocks([block('Today work', '09:00', '10:00')]), [YESTERDAY]: dayBlocks([block('Yesterday work', '09:00', '10:00', {}, YESTERDAY)]) },
        hold: ['blocks'],
      },
    });
    await ui.page.getByRole('button', { name: 'Previous day' }).click();
    await ui.settle();
    expect(await ui.text()).toContain('Loading blocks…');
    await ui.release('blocks', TODAY);
    await ui.settle();
    expect(await ui.text()).not.toContain('Today work');
    expect(await ui.text()).toContain('Loading blocks…');
    await ui.release('blocks', YESTERDAY);
    await ui.settle();
    expect(await ui.text()).toContain('Yesterday work');
    await ui.assertClean();
  });

  test('a day reply for a day no longer shown is dropped', async () => {
    const ui = await suite.open({
      now: NOW,
      // Today's reply holds a span from yesterday evening, which would show on yesterday.
      bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Editor', '22:00', '23:59', { endedAt: Date.parse(`${TODAY}T01:00:00+01:00`) }, YESTERDAY)], [YESTERDAY]: [] }, hold: ['day'] },
    });
    await ui.page.getByRole('button', { name: 'Previous day' }).click();
    await ui.release('day', TODAY);
    await ui.settle();
    expect(await dayLabel(ui)).toBe('Yesterday');
    // No day has answered yet: nothing is claimed about yesterday either.
    expect(await ui.page.locator('[data-day-pending]').count()).toBe(1);
    expect(await ui.text()).not.toContain('Editor');
    await ui.release('day', YESTERDAY);
    await ui.settle();
    expect(await ui.text()).toContain('Nothing tracked on this day');
    await ui.assertClean();
  });
});

describe('local blocks when the server has none to give', () => {
  const spans = [span('Editor', '09:00', '10:00', { kind: 'code', context: { label: 'tool', code: { repo: 'tool', remote: 'github.com/acme/tool' } } })];

  test.each([
    ['not-connected', 'Blocks from this computer only. Sign in to see guesses and what is logged.'],
    ['Error: not-connected (device)', 'Blocks from this computer only. Sign in to see guesses and what is logged.'],
    ['HTTP 503', 'kelvo cannot be reached: blocks from this computer only, without guesses.'],
  ])('blocks failing with %j', async (error, note) => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days: { [TODAY]: spans }, blocks: { '*': { error } } } });
    await ui.settle();
    expect(await ui.page.locator('[data-local-note]').innerText()).toBe(note);
    const list = await ui.page.locator('[data-block-list]').innerText();
    expect(list).toContain('acme/tool');
    expect(list).toContain('09:00 – 10:00');
    expect(list).toContain('To review');
    expect(list).toContain('No project yet');
    expect(await ui.page.locator('[data-timeline] [data-status]').count()).toBe(1);
    expect(await ui.text()).not.toContain('logged ·');
    await ui.assertClean();
  });

  test('no pieces on the day: no note, the empty state', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), blocks: { '*': { error: 'not-connected' } } } });
    await ui.settle();
    expect(await ui.page.locator('[data-local-note]').count()).toBe(0);
    expect(await ui.text()).toContain('Nothing tracked yet today');
    expect(await ui.text()).toContain('Work as usual. Apps you use for more than a few seconds show up here.');
    await ui.screenshot('activity-empty-day');
    await ui.assertClean();
  });
});

describe('list mode', () => {
  const days = { [TODAY]: [span('Editor', '09:00', '10:00')] };
  const listShown = async (ui: { page: import('playwright-core').Page }) =>
    (await ui.page.locator('[data-app-list]').count()) > 0 ? 'apps' : (await ui.page.locator('[data-block-list]').count()) > 0 ? 'blocks' : 'none';

  test.each([
    [{ 'kelvo.activity.list': 'apps' }, 'apps'],
    [{ 'kelvo.activity.list': 'Apps' }, 'blocks'],
    [{ 'kelvo.activity.list': '' }, 'blocks'],
    [{}, 'blocks'],
  ])('stored %j opens the %s list', async (storage, mode) => {
    const ui = await suite.open({ now: NOW, storage, bridge: { snapshot: snapshot(), days } });
    await ui.settle();
    expect(await listShown(ui)).toBe(mode);
    await ui.assertClean();
  });

  test('switching stores the mode, and it is read again when coming back to Activity', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days } });
    await ui.settle();
    await ui.page.getByRole('button', { name: 'Apps', exact: true }).click();
    expect(await ui.page.evaluate(() => localStorage.getItem('kelvo.activity.list'))).toBe('apps');
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.page.evaluate(() => localStorage.setItem('kelvo.activity.list', 'blocks'));
    await ui.page.getByRole('tab', { name: 'Activity' }).click();
    await ui.settle();
    expect(await listShown(ui)).toBe('blocks');
    await ui.assertClean();
  });

  test('a storage that throws shows the blocks list and switching still works', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days }, waitForRender: false });
    await ui.page.locator('header').waitFor();
    await ui.page.evaluate(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('denied', 'SecurityError');
        },
      });
    });
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.page.getByRole('tab', { name: 'Activity' }).click();
    await ui.settle();
    expect(await listShown(ui)).toBe('blocks');
    await ui.page.getByRole('button', { name: 'Apps', exact: true }).click();
    await ui.settle();
    expect(await listShown(ui)).toBe('apps');
    await ui.assertClean();
  });
});
