// Each control sends exactly its Action, once, and nothing else.
import { describe, expect, test } from 'vitest';
import type { Locator } from 'playwright-core';
import type { Json, Ui } from './harness';
import { block, connection, dayBlocks, NOW, snapshot, span, TODAY, YESTERDAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();

/** Runs a step and returns the actions it sent. */
async function sent(ui: Ui, step: () => Promise<unknown>): Promise<Json[]> {
  await ui.settle();
  const before = await ui.count('act');
  await step();
  await ui.settle();
  return (await ui.calls('act')).slice(before).map((c) => c.args.action);
}

const click = (l: Locator) => () => l.click();
const settings = (ui: Ui) => ui.page.getByRole('tab', { name: /Settings/ }).click();
const region = (ui: Ui, name: string) => ui.page.getByRole('region', { name });
const account = (ui: Ui) => ui.page.locator('[aria-label="Account"]');
/** A switch as a person uses it: a click on its row. */
const switchRow = (ui: Ui, name: string) => ui.page.locator('label').filter({ has: ui.page.getByRole('checkbox', { name, exact: true }) });

describe('sign-in notice and account card', () => {
  test('not logged in: both log-in buttons send connect', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ sync: { lastError: 'boom' } }) } });
    expect(await sent(ui, click(region(ui, 'Not logged in').getByRole('button', { name: 'Try again' })))).toEqual([{ type: 'connect' }]);
    await settings(ui);
    expect(await sent(ui, click(account(ui).getByRole('button', { name: 'Connect to kelvo' })))).toEqual([{ type: 'connect' }]);
    await ui.assertClean();
  });

  test('pairing without a browser: the notice says so and shows the address', async () => {
    const url = 'https://app.kelvo.example/pair/WXYZ-1234?from=desktop';
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ pairing: { pairingId: 'p', pollSecret: '', userCode: 'WXYZ-1234' }, unopenedUrl: url }) } });
    const notice = region(ui, 'Logging in');
    expect(await notice.innerText()).toContain('No browser could be opened. Open this address in a browser:');
    expect(await notice.locator('[data-unopened]').innerText()).toContain(url);
    await ui.screenshot('sign-in-without-browser', false);
    // Once a browser opened the page the note goes.
    await ui.configure({ snapshot: snapshot({ pairing: { pairingId: 'p', pollSecret: '', userCode: 'WXYZ-1234' } }) });
    await ui.emit();
    await ui.until('the note to go', async () => (await notice.locator('[data-unopened]').count()) === 0);
    await ui.assertClean();
  });

  test('pairing: open the page again and cancel, in the notice and in the card', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ pairing: { pairingId: 'p', pollSecret: '', userCode: 'WXYZ-1234' } }) } });
    const notice = region(ui, 'Logging in');
    expect(await sent(ui, click(notice.getByRole('button', { name: 'Open the page again' })))).toEqual([{ type: 'open-pairing' }]);
    expect(await sent(ui, click(notice.getByRole('button', { name: 'Cancel' })))).toEqual([{ type: 'cancel-pairing' }]);
    await settings(ui);
    expect(await sent(ui, click(account(ui).getByRole('button', { name: 'Open the page again' })))).toEqual([{ type: 'open-pairing' }]);
    expect(await sent(ui, click(account(ui).getByRole('button', { name: 'Cancel' })))).toEqual([{ type: 'cancel-pairing' }]);
    await ui.assertClean();
  });

  test('connected: sync now, open kelvo, disconnect', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ connection: connection() }) } });
    await settings(ui);
    const a = account(ui);
    expect(await sent(ui, click(a.getByRole('button', { name: 'Sync now' })))).toEqual([{ type: 'sync-now' }]);
    expect(await sent(ui, click(a.getByRole('button', { name: 'Open kelvo' })))).toEqual([{ type: 'open-kelvo' }]);
    expect(await sent(ui, click(a.getByRole('button', { name: 'Disconnect' })))).toEqual([{ type: 'disconnect' }]);
    await ui.assertClean();
  });
});

describe('settings switches and buttons', () => {
  test('tracking card switches send their state; the switches show the snapshot, not the click', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ canReadTitles: false }) } });
    await settings(ui);
    const toggle = (name: string) => switchRow(ui, name);
    expect(await sent(ui, click(toggle('Tracking is on')))).toEqual([{ type: 'set-paused', paused: true }]);
    expect(await ui.page.getByRole('checkbox', { name: 'Tracking is on' }).isChecked()).toBe(true);
    expect(await sent(ui, click(toggle('Start when I log in')))).toEqual([{ type: 'set-launch-at-login', enabled: false }]);
    expect(await sent(ui, click(toggle('Track Claude Code and Codex by repo')))).toEqual([{ type: 'set-agent-context', enabled: false }]);
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Open System Settings' })))).toEqual([{ type: 'request-accessibility' }]);

    await ui.configure({ snapshot: snapshot({ prefs: { paused: true, privateApps: [], launchAtLogin: false, beta: false, agentContext: false } }) });
    await ui.emit();
    await ui.settle();
    expect(await sent(ui, click(toggle('Paused')))).toEqual([{ type: 'set-paused', paused: false }]);
    expect(await sent(ui, click(toggle('Start when I log in')))).toEqual([{ type: 'set-launch-at-login', enabled: true }]);
    expect(await sent(ui, click(toggle('Track Claude Code and Codex by repo')))).toEqual([{ type: 'set-agent-context', enabled: true }]);
    await ui.assertClean();
  });

  test('private apps and the two-step delete', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: { snapshot: snapshot({ knownApps: [{ bundleId: 'org.a', app: 'Alpha' }, { bundleId: 'org.b', app: 'Beta' }], prefs: { paused: false, privateApps: ['org.b'], launchAtLogin: true, beta: false, agentContext: true } }) },
    });
    await settings(ui);
    expect(await sent(ui, click(switchRow(ui, 'Alpha')))).toEqual([{ type: 'set-private-app', bundleId: 'org.a', private: true }]);
    expect(await sent(ui, click(switchRow(ui, 'Beta')))).toEqual([{ type: 'set-private-app', bundleId: 'org.b', private: false }]);
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Delete local history…' })))).toEqual([]);
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Keep it' })))).toEqual([]);
    await ui.page.getByRole('button', { name: 'Delete local history…' }).click();
    await ui.page.clock.runFor(600);
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Delete local history', exact: true })))).toEqual([{ type: 'clear-history' }]);
    expect(await ui.page.getByRole('button', { name: 'Delete local history…' }).count()).toBe(1);
    await ui.assertClean();
  });

  test('the confirm step is a decision of its own: a hurried click or a double-click deletes nothing', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot() } });
    await settings(ui);
    const first = ui.page.getByRole('button', { name: 'Delete local history…' });
    const confirm = ui.page.getByRole('button', { name: 'Delete local history', exact: true });

    // A double-click on the first step: its second click lands on the confirm button.
    await first.scrollIntoViewIfNeeded();
    const box = await first.boundingBox();
    if (!box) throw new Error('no box for the first step');
    expect(await sent(ui, () => ui.page.mouse.dblclick(box.x + 20, box.y + box.height / 2))).toEqual([]);
    expect(await confirm.count()).toBe(1);
    // The row asks; the keyboard is on the safe answer and the confirm button wears the danger tone.
    expect(await ui.page.evaluate(() => document.activeElement?.textContent)).toBe('Keep it');
    expect(await confirm.evaluate((b) => getComputedStyle(b).backgroundColor)).toBe('rgb(242, 122, 122)');
    await ui.screenshot('settings-delete-confirm', false);

    // A single click soon after the row appeared is not yet an answer, nor is one 0.4 s on.
    expect(await sent(ui, click(confirm))).toEqual([]);
    await ui.page.clock.runFor(400);
    expect(await sent(ui, click(confirm))).toEqual([]);
    // The presses moved no focus: Enter, even once armed, answers "Keep it".
    await ui.page.clock.runFor(200);
    expect(await ui.page.evaluate(() => document.activeElement?.textContent)).toBe('Keep it');
    expect(await sent(ui, () => ui.page.keyboard.press('Enter'))).toEqual([]);
    expect(await first.count()).toBe(1);

    // Asked again: once armed, a single click deletes.
    await first.click();
    await ui.page.clock.runFor(500);
    expect(await sent(ui, click(confirm))).toEqual([{ type: 'clear-history' }]);
    await ui.assertClean();
  });

  test('Escape answers the confirm step as "Keep it" does, wherever the keyboard is; a dialog over it takes its own Escape', async () => {
    const browsers = [{ bundleId: 'com.apple.Safari', app: 'Safari', access: 'not-asked' }];
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers }) } });
    await settings(ui);
    const first = ui.page.getByRole('button', { name: 'Delete local history…' });
    const confirm = ui.page.getByRole('button', { name: 'Delete local history', exact: true });
    const focused = () => ui.page.evaluate(() => document.activeElement?.textContent ?? null);

    // The keyboard on "Keep it", where the row puts it; on the page itself; armed or not.
    for (const [where, armedAfter] of [['keep', 0], ['keep', 600], ['page', 600]] as const) {
      await first.click();
      await ui.page.clock.runFor(armedAfter);
      if (where === 'page') await ui.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      expect(await sent(ui, () => ui.page.keyboard.press('Escape')), `${where} ${armedAfter}`).toEqual([]);
      expect(await confirm.count()).toBe(0);
      // The keyboard is back on the button that asked.
      expect(await focused()).toBe('Delete local history…');
    }

    // A dialog opened over the row: Escape closes the dialog and leaves the row; the next one answers the row.
    await first.click();
    await ui.page.getByRole('button', { name: 'Allow Safari' }).click();
    const dialog = ui.page.getByRole('dialog');
    await dialog.waitFor();
    expect(await sent(ui, () => ui.page.keyboard.press('Escape'))).toEqual([]);
    expect(await dialog.count()).toBe(0);
    expect(await confirm.count()).toBe(1);
    expect(await sent(ui, () => ui.page.keyboard.press('Escape'))).toEqual([]);
    expect(await confirm.count()).toBe(0);

    // Other keys leave the row, and a deliberate click still deletes.
    await first.click();
    await ui.page.clock.runFor(600);
    await ui.page.keyboard.press('Shift');
    expect(await confirm.count()).toBe(1);
    expect(await sent(ui, click(confirm))).toEqual([{ type: 'clear-history' }]);
    await ui.assertClean();
  });

  test('five selections of Settings within six seconds unlock the beta card', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot() } });
    const tab = ui.page.getByRole('tab', { name: /Settings/ });
    for (let i = 0; i < 4; i++) await tab.click();
    expect(await ui.page.getByText('Get beta updates').count()).toBe(0);
    // The link from the Activity tab does not count; a fifth selection 6.5 s after the first starts over.
    await ui.page.clock.runFor(6_500);
    await tab.click();
    expect(await ui.page.getByText('Get beta updates').count()).toBe(0);
    for (let i = 0; i < 4; i++) await tab.click();
    await ui.settle();
    expect(await sent(ui, click(switchRow(ui, 'Get beta updates')))).toEqual([{ type: 'set-beta', enabled: true }]);
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Check for updates' })))).toEqual([{ type: 'check-updates' }]);
    // Unlocked for the page's life.
    await ui.page.getByRole('tab', { name: 'Activity' }).click();
    await tab.click();
    expect(await ui.page.getByText('Get beta updates').count()).toBe(1);
    await ui.assertClean();
  });

  test('the beta card shows while the beta channel is on', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ prefs: { paused: false, privateApps: [], launchAtLogin: true, beta: true, agentContext: true } }) } });
    await settings(ui);
    expect(await sent(ui, click(switchRow(ui, 'Get beta updates')))).toEqual([{ type: 'set-beta', enabled: false }]);
    await ui.assertClean();
  });

  test('the browser dialog sends the request for its browser and closes', async () => {
    const browsers = [
      { bundleId: 'com.apple.Safari', app: 'Safari', access: 'not-asked' },
      { bundleId: 'org.mozilla.firefox', app: 'Firefox', access: 'denied' },
    ];
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers }) } });
    await settings(ui);
    await ui.page.getByRole('button', { name: 'Firefox: turned off' }).click();
    const dialog = ui.page.getByRole('dialog', { name: 'Pages in Firefox' });
    expect(await sent(ui, click(dialog.getByRole('button', { name: 'Open System Settings' })))).toEqual([
      { type: 'request-browser-access', bundleId: 'org.mozilla.firefox' },
    ]);
    expect(await dialog.count()).toBe(0);
    await ui.page.getByRole('button', { name: 'Allow Safari' }).click();
    expect(await sent(ui, click(ui.page.getByRole('dialog').getByRole('button', { name: 'Not now' })))).toEqual([]);
    expect(await ui.page.getByRole('dialog').count()).toBe(0);
    await ui.assertClean();
  });
});

describe('activity controls', () => {
  test('the Now card pauses and resumes', async () => {
    const open = span('Editor', '13:00', '13:59');
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ open }) } });
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Pause tracking' })))).toEqual([{ type: 'set-paused', paused: true }]);
    await ui.configure({ snapshot: snapshot({ open, prefs: { paused: true, privateApps: [], launchAtLogin: true, beta: false, agentContext: true } }) });
    await ui.emit();
    await ui.settle();
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Resume tracking' })))).toEqual([{ type: 'set-paused', paused: false }]);
    await ui.assertClean();
  });

  test('the review button sends the shown day', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ connection: connection() }),
        blocks: { [TODAY]: dayBlocks([block('A', '09:00', '10:00')], 0, 1), [YESTERDAY]: dayBlocks([block('B', '09:00', '10:00', {}, YESTERDAY)], 0, 2) },
      },
    });
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Review 1 block in kelvo' })))).toEqual([{ type: 'open-today', day: TODAY }]);
    await ui.page.getByRole('button', { name: 'Previous day' }).click();
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Review 2 blocks in kelvo' })))).toEqual([{ type: 'open-today', day: YESTERDAY }]);
    await ui.assertClean();
  });

  test('the window-titles link and the browser warning change the view only', async () => {
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: snapshot({ platform: 'darwin', canReadTitles: false, browsers: [{ bundleId: 'com.apple.Safari', app: 'Safari', access: 'not-asked' }] }),
        days: { [TODAY]: [span('Safari', '09:00', '10:00', { bundleId: 'com.apple.Safari', browser: true })] },
      },
      storage: { 'kelvo.activity.list': 'apps' },
    });
    await ui.settle();
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Pages in Safari are not read. Learn more' })))).toEqual([]);
    expect(await ui.page.getByRole('dialog', { name: 'Pages in Safari' }).count()).toBe(1);
    await ui.page.keyboard.press('Escape');
    expect(await sent(ui, click(ui.page.getByRole('button', { name: 'Allow window titles' })))).toEqual([]);
    expect(await ui.page.getByRole('tab', { name: /Settings/ }).getAttribute('aria-selected')).toBe('true');
    await ui.assertClean();
  });
});
