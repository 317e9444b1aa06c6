// The dialog and the segmented control in real layout.
import { describe, expect, test } from 'vitest';
import type { Json, Ui } from './harness';
import { connection, NOW, snapshot, span, TODAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();
const safari = { bundleId: 'com.apple.Safari', app: 'Safari', access: 'not-asked' };
const firefox = { bundleId: 'org.mozilla.firefox', app: 'Firefox', access: 'denied' };

/** The highlight's box and the on button's box, in page coordinates, and the highlight's motion. */
function highlight(ui: Ui, group: string) {
  return ui.page.evaluate((label) => {
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
    };
    const root = document.querySelector(`[aria-label="${label}"]`) as HTMLElement;
    const hl = root.querySelector('[data-highlight]');
    const on = root.querySelector('[aria-selected="true"], [aria-pressed="true"]');
    return {
      highlight: hl ? box(hl) : null,
      on: on ? box(on) : null,
      onText: on?.textContent ?? null,
      duration: hl ? getComputedStyle(hl).transitionDuration : null,
    };
  }, group);
}

async function openDialog(ui: Ui) {
  await ui.page.getByRole('tab', { name: /Settings/ }).click();
  const opener = ui.page.getByRole('button', { name: 'Allow Safari' });
  await opener.focus();
  await opener.click();
  await ui.page.getByRole('dialog').waitFor();
}

const dialogOpen = async (ui: Ui) => (await ui.page.getByRole('dialog').count()) === 1;

describe('segmented control', () => {
  test('the highlight sits on the on button, slides only after its first placement, and follows size changes', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot() } });
    await ui.settle();
    let h = await highlight(ui, 'View');
    expect(h.onText).toBe('Activity');
    expect(h.highlight).toEqual(h.on);
    expect(h.duration).toBe('0s');

    await ui.page.clock.runFor(100);
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.settle();
    h = await highlight(ui, 'View');
    expect(h.duration).toBe('0.25s, 0.25s, 0.25s, 0.25s');
    expect(h.onText).toBe('Settings');

    // The attention dot widens the on tab; the highlight is measured again.
    const before = h.on;
    await ui.configure({ snapshot: snapshot({ canReadTitles: false }) });
    await ui.emit();
    await ui.until('the highlight to follow the wider tab', async () => {
      const now = await highlight(ui, 'View');
      return now.on![2] > before![2] && JSON.stringify(now.on) === JSON.stringify(now.highlight);
    });
    await ui.assertClean();
  });

  test('with reduced motion the highlight moves at once', async () => {
    const ui = await suite.open({ now: NOW, reducedMotion: 'reduce', bridge: { snapshot: snapshot() } });
    await ui.page.clock.runFor(100);
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.settle();
    const h = await highlight(ui, 'View');
    expect(h.duration).toBe('0s');
    expect(h.highlight).toEqual(h.on);
    await ui.assertClean();
  });

  test('the list control: pressed state and highlight at a wide window', async () => {
    const ui = await suite.open({
      now: NOW,
      viewport: { width: 800, height: 720 },
      bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Editor', '09:00', '10:00')] } },
    });
    await ui.settle();
    await ui.page.getByRole('button', { name: 'Apps', exact: true }).click();
    await ui.settle();
    const h = await highlight(ui, 'Show');
    expect(h.onText).toBe('Apps');
    expect(h.highlight).toEqual(h.on);
    expect(await ui.page.getByRole('button', { name: 'Blocks', exact: true }).getAttribute('aria-pressed')).toBe('false');
    await ui.assertClean();
  });
});

describe('modal dialog', () => {
  test('bottom sheet at the default width: placement, Escape, focus return, scroll lock', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers: [safari] }) } });
    await ui.page.evaluate(() => {
      document.body.style.overflow = 'scroll';
    });
    await openDialog(ui);
    const dialog = ui.page.getByRole('dialog', { name: 'Pages in Safari' });
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    expect(lines(await dialog.innerText())).toEqual([
      'Pages in Safari',
      'kelvo counts your time in Safari, but it does not know which page you are on. With your permission it reads the address and title of the tab in front, like the kelvo browser extension does.',
      'Then GitHub, Jira, Azure DevOps and other work sites are recognized, and your rules for addresses send the time to the right project. kelvo never controls Safari and reads nothing else.',
      'macOS asks you once. Keep Safari open while you answer.',
      'Allow Safari',
      'Not now',
    ]);
    const place = await dialog.evaluate((e) => {
      const r = e.getBoundingClientRect();
      const s = getComputedStyle(e.firstElementChild as Element);
      return { left: r.left, bottom: r.bottom, width: r.width, radii: [s.borderTopLeftRadius, s.borderBottomLeftRadius, s.borderBottomRightRadius] };
    });
    expect(place).toEqual({ left: 0, bottom: 720, width: 400, radii: ['24px', '0px', '0px'] });
    expect(await ui.page.evaluate(() => document.body.style.overflow)).toBe('hidden');
    await ui.screenshot('dialog', false);

    // Escape during a text composition does not close.
    await ui.page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true, bubbles: true })));
    await ui.settle();
    expect(await dialogOpen(ui)).toBe(true);
    // Escape already handled elsewhere does not close either.
    await ui.page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      e.preventDefault();
      document.body.dispatchEvent(e);
    });
    await ui.settle();
    expect(await dialogOpen(ui)).toBe(true);

    await ui.page.keyboard.press('Escape');
    await ui.settle();
    expect(await dialogOpen(ui)).toBe(false);
    expect(await ui.page.evaluate(() => document.body.style.overflow)).toBe('scroll');
    expect(await ui.page.evaluate(() => document.activeElement?.textContent)).toBe('Allow Safari');
    await ui.assertClean();
  });

  test('a press that starts inside and ends on the backdrop does not close; a click on the backdrop does', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers: [safari] }) } });
    await openDialog(ui);
    const box = (await ui.page.getByRole('dialog').boundingBox())!;
    await ui.page.mouse.move(box.x + 20, box.y + 60);
    await ui.page.mouse.down();
    await ui.page.mouse.move(200, 20);
    await ui.page.mouse.up();
    await ui.settle();
    expect(await dialogOpen(ui)).toBe(true);
    await ui.page.mouse.click(200, 20);
    await ui.settle();
    expect(await dialogOpen(ui)).toBe(false);
    await ui.assertClean();
  });

  test('Tab and Shift+Tab wrap inside the dialog; opening does not move the focus', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ platform: 'darwin', browsers: [safari] }) } });
    await openDialog(ui);
    const focused = () => ui.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    expect(await focused()).toBe('Allow Safari');
    await ui.page.getByRole('dialog').getByRole('button', { name: 'Not now' }).focus();
    await ui.page.keyboard.press('Tab');
    expect(await focused()).toBe('Close');
    await ui.page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Not now');
    await ui.page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Allow Safari');
    await ui.page.getByRole('dialog').getByRole('button', { name: 'Close' }).click();
    expect(await dialogOpen(ui)).toBe(false);
    await ui.assertClean();
  });

  test('a sheet taller than the window starts at the top and scrolls to its end', async () => {
    const ui = await suite.open({ now: NOW, viewport: { width: 380, height: 300 }, bridge: { snapshot: snapshot({ platform: 'darwin', browsers: [safari] }) } });
    await openDialog(ui);
    const dialog = ui.page.getByRole('dialog', { name: 'Pages in Safari' });
    expect(await dialog.evaluate((e) => e.getBoundingClientRect().top)).toBe(0);
    const backdrop = ui.page.locator('[data-modal-backdrop]');
    await backdrop.evaluate((e) => e.scrollTo(0, e.scrollHeight));
    expect(await ui.page.getByRole('button', { name: 'Not now' }).evaluate((e) => e.getBoundingClientRect().bottom <= 300)).toBe(true);
    await ui.assertClean();
  });

  test('from 768 px the dialog is a centred card with all corners round', async () => {
    const ui = await suite.open({ now: NOW, viewport: { width: 800, height: 720 }, bridge: { snapshot: snapshot({ platform: 'darwin', browsers: [safari, firefox] }) } });
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.page.getByRole('button', { name: 'Firefox: turned off' }).click();
    const dialog = ui.page.getByRole('dialog', { name: 'Pages in Firefox' });
    expect(await dialog.innerText()).toContain('You said no before. In System Settings › Privacy & Security › Automation, turn on Firefox under kelvo.');
    const place = await dialog.evaluate((e) => {
      const r = e.getBoundingClientRect();
      const s = getComputedStyle(e.firstElementChild as Element);
      return { centreX: r.left + r.width / 2, centreY: Math.round(r.top + r.height / 2), width: r.width, radii: [s.borderTopLeftRadius, s.borderBottomLeftRadius, s.borderBottomRightRadius] };
    });
    expect(place).toEqual({ centreX: 400, centreY: 360, width: 400, radii: ['24px', '24px', '24px'] });
    await ui.assertClean();
  });
});

describe('long words', () => {
  // An error text may carry a word longer than any line: an address, a path. It breaks inside
  // itself rather than running past its card.
  const long = 'https://kelvo.example/api/v1/devices/0123456789abcdef0123456789abcdef/activity/uploads/retry-after-maintenance';
  const cases: Array<[string, Record<string, Json>, boolean]> = [
    ['the log-in banner', { sync: { lastError: `Could not reach kelvo: ${long}`, lastErrorAt: NOW.getTime() } }, false],
    ['the settings', { connection: connection(), sync: { lastError: long, lastErrorAt: NOW.getTime() } }, true],
  ];
  for (const [where, patch, settings] of cases) {
    test(`in ${where} at the narrowest window`, async () => {
      const ui = await suite.open({ now: NOW, viewport: { width: 380, height: 720 }, bridge: { snapshot: snapshot(patch) } });
      if (settings) await ui.page.getByRole('tab', { name: /Settings/ }).click();
      await ui.settle();
      const outside = await ui.page.evaluate((word) => {
        const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walk.nextNode(); node; node = walk.nextNode()) {
          if (!node.nodeValue?.includes(word)) continue;
          const box = (node.parentElement as Element).getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(node);
          return [...range.getClientRects()].filter((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5).length;
        }
        return -1;
      }, long);
      expect(outside).toBe(0);
      expect(await ui.page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      await ui.assertClean();
    });
  }
});

const lines = (text: string) => text.split('\n').map((l) => l.trim()).filter(Boolean);
