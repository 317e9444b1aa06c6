// What the snapshot and the day's data make the page say.
import { describe, expect, test } from 'vitest';
import type { Json, Ui } from './harness';
import { block, connection, dayBlocks, NOW, snapshot, span, TODAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();
const regionText = (ui: Ui, name: string) => ui.page.getByRole('region', { name }).innerText();
const accountText = (ui: Ui) => ui.page.locator('[aria-label="Account"]').innerText();
const settings = (ui: Ui) => ui.page.getByRole('tab', { name: /Settings/ }).click();
const lines = (text: string) => text.split('\n').map((l) => l.trim()).filter(Boolean);

describe('sign-in notice', () => {
  test.each([
    ['linux', {}, 'accent', ["You're not logged in", 'Tracking runs, but your time stays on this computer. Log in to see it in your timesheet and bill it.', 'Log in to kelvo', 'Opens kelvo in your browser']],
    ['darwin', {}, 'accent', ["You're not logged in", 'Tracking runs, but your time stays on this Mac. Log in to see it in your timesheet and bill it.', 'Log in to kelvo', 'Opens kelvo in your browser']],
    ['linux', { sync: { lastError: 'HTTP 500' } }, 'danger', ['Login did not work', 'HTTP 500', 'Try again', 'Opens kelvo in your browser']],
    ['linux', { pairing: { userCode: 'C', error: 'The code expired.' }, sync: { lastError: 'HTTP 500' } }, 'danger', ['Login did not work', 'The code expired.', 'Try again', 'Opens kelvo in your browser']],
  ])('on %s with %j', async (platform, patch, look, expected) => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform, ...patch }) } });
    expect(lines(await regionText(ui, 'Not logged in'))).toEqual(expected);
    expect(await ui.page.getByRole('region', { name: 'Not logged in' }).getAttribute('data-look')).toBe(look);
    await ui.assertClean();
  });

  test('during a pairing: the code to confirm', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ pairing: { pairingId: 'p', pollSecret: '', userCode: 'WXYZ-1234' } }) } });
    expect(lines(await regionText(ui, 'Logging in'))).toEqual([
      'Confirm in your browser',
      'Check that kelvo shows this code, then press Connect there.',
      'WXYZ-1234',
      'Open the page again',
      'Cancel',
    ]);
    await ui.screenshot('pairing');
    await settings(ui);
    expect(lines(await accountText(ui))).toEqual([
      'CONNECT TO KELVO',
      'Check that the browser shows this code, then press Connect there.',
      'WXYZ-1234',
      'Open the page again',
      'Cancel',
    ]);
    await ui.assertClean();
  });

  test('connected: no notice', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ connection: connection() }) } });
    expect(await ui.page.getByRole('region').count()).toBe(0);
    await ui.assertClean();
  });
});

describe('account card', () => {
  test.each<[Record<string, Json>, string[], boolean]>([
    [{ connection: connection(), sync: { lastOkAt: Date.parse('2025-03-07T08:05:00Z') } }, ['Connected as Ada Lovelace', 'ada-laptop', 'Synced at 09:05'], false],
    [{ connection: connection(''), outboxSize: 3 }, ['Connected to kelvo', 'ada-laptop', 'Not synced yet · 3 waiting'], false],
    [{ connection: connection(), sync: { lastOkAt: 1, lastError: 'HTTP 500: down' }, outboxSize: 1 }, ['Connected as Ada Lovelace', 'ada-laptop', 'Last sync failed: HTTP 500: down · 1 waiting'], true],
  ])('%j', async (patch, expected, failed) => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(patch) } });
    await settings(ui);
    expect(lines(await accountText(ui))).toEqual(['KELVO', ...expected, 'Sync now', 'Open kelvo', 'Disconnect']);
    const colour = await ui.page.locator('[data-sync-line]').evaluate((e) => getComputedStyle(e).color);
    expect(colour).toBe(failed ? 'rgb(242, 122, 122)' : 'rgb(154, 164, 178)');
    await ui.assertClean();
  });

  test('not connected, with a pairing error', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ pairing: { userCode: 'X', error: 'Denied in the browser.' }, sync: { lastError: 'older' } }) } });
    await settings(ui);
    expect(lines(await accountText(ui))).toEqual([
      'KELVO',
      'Works on its own: your activity stays on this computer. Connect to kelvo to turn it into logged time and invoices.',
      'Denied in the browser.',
      'Connect to kelvo',
    ]);
    await ui.assertClean();
  });
});

describe('settings cards', () => {
  const apps = (n: number) => Array.from({ length: n }, (_, i) => ({ bundleId: `org.app${i}`, app: `App ${i}` }));

  test('six known apps: no button; seven: show all, then show fewer', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ knownApps: apps(6) }) } });
    await settings(ui);
    expect(await ui.page.getByRole('button', { name: /Show all/ }).count()).toBe(0);
    expect(await ui.page.getByRole('checkbox').count()).toBe(9);
    await ui.configure({ snapshot: snapshot({ knownApps: apps(7) }) });
    await ui.emit();
    await ui.settle();
    await ui.page.getByRole('button', { name: 'Show all 7 apps' }).click();
    expect(await ui.page.getByRole('checkbox', { name: 'App 6' }).count()).toBe(1);
    await ui.page.getByRole('button', { name: 'Show fewer' }).click();
    expect(await ui.page.getByRole('checkbox', { name: 'App 6' }).count()).toBe(0);
    await ui.assertClean();
  });

  test('no known apps: no private-apps card', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot() } });
    await settings(ui);
    const text = await ui.text();
    expect(text).not.toContain('PRIVATE APPS');
    expect(text).toContain('Activity of the last 90 days is kept here. Version 2.3.0.');
    expect(text).toContain('kelvo counts the time in that session’s repo, with its title.');
    expect(text).toContain('Counts time only while you use the computer, or while a call runs. App switches of a few seconds are ignored.');
    await ui.assertClean();
  });

  const safari = { bundleId: 'com.apple.Safari', app: 'Safari', access: 'not-asked' };
  const firefox = { bundleId: 'org.mozilla.firefox', app: 'Firefox', access: 'denied' };
  const chrome = { bundleId: 'com.google.Chrome', app: 'Chrome', access: 'granted' };

  test.each([
    ['one browser to ask', [safari, chrome], 'kelvo only counts the time in Safari.', [['Allow Safari', 'primary']]],
    ['one browser turned off', [firefox], 'kelvo only counts the time in Firefox.', [['Firefox: turned off', 'primary']]],
    ['two browsers', [safari, firefox], 'kelvo only counts the time in these browsers.', [['Allow Safari', 'raised'], ['Firefox: turned off', 'raised']]],
  ])('browser card: %s', async (_name, browsers, sentence, buttons) => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers }) } });
    await settings(ui);
    const card = ui.page.getByRole('region', { name: 'Browser pages' });
    const text = await card.innerText();
    expect(text).toContain('See which pages you work on');
    expect(text).toContain(`${sentence} Allow it to read the page in front, so browser time goes to the right project.`);
    const shown = await card.getByRole('button').evaluateAll((els) =>
      els.map((e) => [e.textContent, getComputedStyle(e).backgroundColor === 'rgb(134, 162, 255)' ? 'primary' : 'raised']),
    );
    expect(shown).toEqual(buttons);
    expect(await ui.page.getByRole('tab', { name: /Settings/ }).locator('[aria-hidden="true"]').count()).toBe(1);
    await ui.assertClean();
  });

  test('not on macOS: no browser card, warning or dot, whatever the access', async () => {
    const ui = await suite.open({
      now: NOW,
      storage: { 'kelvo.activity.list': 'apps' },
      bridge: {
        snapshot: snapshot({ browsers: [safari, firefox] }),
        days: { [TODAY]: [span('Safari', '09:00', '10:00', { bundleId: safari.bundleId, browser: true })] },
      },
    });
    await ui.settle();
    expect(await ui.page.getByRole('button', { name: /are not read/ }).count()).toBe(0);
    expect(await ui.page.getByRole('tab', { name: /Settings/ }).locator('[aria-hidden="true"]').count()).toBe(0);
    await settings(ui);
    expect(await ui.page.getByRole('region', { name: 'Browser pages' }).count()).toBe(0);
    await ui.assertClean();
  });

  test('window titles not readable: the settings well and the activity line', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ canReadTitles: false }) } });
    expect(await ui.text()).toContain('Only app names are tracked right now. Allow window titles to see window titles.');
    expect(await ui.page.getByRole('tab', { name: /Settings/ }).locator('[aria-hidden="true"]').count()).toBe(1);
    await settings(ui);
    const text = await ui.text();
    expect(text).toContain(
      'Allow window titles\nWithout the Accessibility permission kelvo only sees app names. With it, it also sees window titles. Titles stay on this computer unless you connect to kelvo.\nOpen System Settings',
    );
    await ui.screenshot('settings');
    await ui.assertClean();
  });
});

describe('header and activity', () => {
  test.each([
    [{ prefs: { paused: true, privateApps: [], launchAtLogin: true, beta: false, agentContext: true }, idle: true }, 'Paused', 'rgb(154, 164, 178)'],
    [{ idle: true }, 'Away', 'rgb(154, 164, 178)'],
    [{}, 'Tracking', 'rgb(86, 211, 165)'],
  ])('status pill for %j', async (patch, label, colour) => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(patch) } });
    const pill = ui.page.locator('header').getByText(label, { exact: true });
    expect(await pill.evaluate((e) => getComputedStyle(e).color)).toBe(colour);
    await ui.assertClean();
  });

  test('day totals, logged line, review button, timeline, now card and block list', async () => {
    const open = span('Editor', '13:00', '13:59', { kind: 'code', title: 'Refactor the parser', context: { label: 'acme/tool', code: { repo: 'tool' } } });
    const blocks = [
      block('Planning', '09:10', '09:40', { status: 'logged', project: { name: 'Acme', color: 'blue' }, apps: [{ name: 'Mail' }, { name: 'Docs' }] }),
      block('Support', '10:00', '10:30', { status: 'not_work', reason: 'Marked by you' }),
      block('Parser', '12:00', '13:59', { live: true, minutes: 119, apps: [{ name: 'Editor' }] }),
    ];
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ connection: connection(), open }),
        days: { [TODAY]: [span('Mail', '09:10', '09:40'), span('Editor', '12:00', '13:59', { context: { category: 'code' } })] },
        blocks: { [TODAY]: dayBlocks(blocks, 90, 1) },
      },
    });
    await ui.settle();
    expect(await ui.page.locator('[data-day-total]').innerText()).toBe('2h 29m');
    expect(await ui.page.locator('[data-logged-line]').innerText()).toBe('1h 30m logged · 1 to review');
    expect(await ui.page.getByRole('button', { name: 'Review 1 block in kelvo' }).count()).toBe(1);
    expect(lines(await ui.page.locator('[data-now-card]').innerText())).toEqual([
      'NOW',
      'Parser',
      'Editor · acme/tool · Refactor the parser · 1h 59m',
      'No project yet',
      'Pause',
    ]);
    expect(lines(await ui.page.locator('[data-block-list]').innerText())).toEqual([
      '12:00 – now', 'To review', 'Parser', '1h 59m', 'Editor', 'No project yet',
      '10:00 – 10:30', 'Not work', 'Support', '30m', 'Editor', 'Not work', 'Marked by you',
      '09:10 – 09:40', 'Logged', 'Planning', '30m', 'Mail, Docs', 'Acme',
    ]);
    expect(await ui.page.locator('[data-timeline] [data-tick]').allInnerTexts()).toEqual(['09:00', '10:00', '11:00', '12:00', '13:00', '14:00']);
    expect(await ui.page.locator('[data-timeline] [data-status]').evaluateAll((els) => els.map((e) => e.getAttribute('title')))).toEqual([
      'Planning 09:10–09:40',
      'Support 10:00–10:30',
      'Parser 12:00–13:59',
    ]);
    await ui.screenshot('activity-with-data');
    await ui.page.getByRole('button', { name: 'Apps', exact: true }).click();
    expect(lines(await ui.page.locator('[data-app-list]').innerText())).toEqual(['Editor', 'Code', '1h 59m', 'Mail', 'Other', '30m']);
    await ui.screenshot('activity-apps');
    await ui.assertClean();
  });

  test('timeline of eight hours: every second tick labelled, the last label ends at its tick', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ connection: connection() }),
        days: { [TODAY]: [span('Editor', '07:10', '07:40')] },
        blocks: { [TODAY]: dayBlocks([block('A', '07:10', '07:40'), block('B', '13:00', '13:40')]) },
      },
    });
    await ui.settle();
    const ticks = ui.page.locator('[data-timeline] [data-tick]');
    expect(await ticks.allInnerTexts()).toEqual(['07:00', '09:00', '11:00', '13:00']);
    expect(await ticks.evaluateAll((els) => els.map((e) => (e as HTMLElement).style.transform))).toEqual([
      'none',
      'translateX(-50%)',
      'translateX(-50%)',
      'translateX(-100%)',
    ]);
    await ui.assertClean();
  });

  test('apps list: short switches and system apps are one row', async () => {
    const ui = await suite.open({
      now: NOW,
      storage: { 'kelvo.activity.list': 'apps' },
      bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Quick', '09:00', '09:01', { endedAt: Date.parse(`${TODAY}T09:01:30+01:00`) }), span('Dock', '10:00', '10:05')] } },
    });
    await ui.settle();
    expect(lines(await ui.page.locator('[data-app-list]').innerText())).toEqual(['Short switches and system apps', '6m']);
    await ui.assertClean();
  });

  test('review count of two, none and the paused now card', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ connection: connection(), prefs: { paused: true, privateApps: [], launchAtLogin: true, beta: false, agentContext: true } }),
        days: { [TODAY]: [span('Editor', '09:00', '10:00')] },
        blocks: { [TODAY]: dayBlocks([block('A', '09:00', '10:00')], 0, 2) },
      },
    });
    await ui.settle();
    expect(await ui.page.getByRole('button', { name: 'Review 2 blocks in kelvo' }).count()).toBe(1);
    expect(lines(await ui.page.locator('[data-now-card]').innerText())).toEqual(['NOW', 'Tracking is paused', 'Resume']);
    await ui.configure({ blocks: { [TODAY]: dayBlocks([], 0, 0) }, snapshot: snapshot({ connection: connection() }) });
    await ui.page.clock.runFor(60_000);
    await ui.settle();
    expect(await ui.page.getByRole('button', { name: /Review/ }).count()).toBe(0);
    expect(await ui.page.locator('[data-logged-line]').innerText()).toBe('0m logged · 0 to review');
    expect(await ui.page.locator('[data-now-card]').count()).toBe(0);
    await ui.assertClean();
  });
});
