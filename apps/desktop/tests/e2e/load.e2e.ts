// Loading, outside texts shown as text, malformed replies and render faults.
import { describe, expect, test } from 'vitest';
import { block, connection, dayBlocks, NOW, snapshot, span, TODAY } from './fixtures';
import { browserSuite } from './setup';

const suite = browserSuite();

describe('loading', () => {
  test('before the first snapshot only the background shows; then the frame renders', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), hold: ['state'] }, waitForRender: false });
    await ui.until('the state call', async () => (await ui.count('state')) === 1);
    await ui.settle();
    const blank = await ui.page.evaluate(() => ({
      root: document.getElementById('root')?.innerHTML,
      html: getComputedStyle(document.documentElement).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
      margin: getComputedStyle(document.body).margin,
      title: document.title,
    }));
    expect(blank).toEqual({ root: '', html: 'rgb(34, 38, 46)', body: 'rgb(34, 38, 46)', margin: '0px', title: 'kelvo' });
    await ui.release('state');
    await ui.page.locator('header').waitFor();
    expect(await ui.text()).toContain('Tracking');
    await ui.assertClean();
  });

  test('before the first day reply the view claims nothing: no 0m and no empty day', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Editor', '09:00', '10:00')] }, hold: ['day'] } });
    await ui.until('the day call', async () => (await ui.count('day')) >= 1);
    await ui.settle();
    const text = await ui.text();
    expect(text).toContain('Today');
    expect(text).not.toContain('0m');
    expect(text).not.toContain('Nothing tracked');
    expect(await ui.page.locator('[data-day-total]').count()).toBe(0);
    expect(await ui.page.locator('[data-day-pending]').count()).toBe(1);
    await ui.screenshot('activity-before-day');
    await ui.release('day');
    await ui.settle();
    expect(await ui.page.locator('[data-day-total]').textContent()).toBe('1h 00m');
    expect(await ui.page.locator('[data-day-pending]').count()).toBe(0);
    // A reply of an empty day says so.
    await ui.configure({ days: { [TODAY]: [] }, hold: [] });
    await ui.emit();
    await ui.until('the empty day', async () => (await ui.text()).includes('Nothing tracked yet today'));
    await ui.assertClean();
  });

  test('the page draws with the bundled fonts and asks for nothing but its script', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot(), days: { [TODAY]: [span('Editor', '09:00', '10:00')] } } });
    await ui.settle();
    const fonts = await ui.page.evaluate(async () => {
      await document.fonts.ready;
      return {
        body: document.fonts.check("700 14px 'Plus Jakarta Sans'"),
        mono: document.fonts.check("700 14px 'JetBrains Mono'"),
        loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`),
      };
    });
    expect(fonts.body && fonts.mono).toBe(true);
    expect(fonts.loaded).toEqual(expect.arrayContaining(['Plus Jakarta Sans 800', 'JetBrains Mono 700']));
    expect(ui.requests.map((u) => new URL(u).pathname)).toEqual(['/', '/renderer.js']);
    await ui.assertClean();
  });
});

describe('outside texts are text', () => {
  const evil = (tag: string) => `<img src="/pwned-${tag}" onerror="window.__pwned='${tag}'">`;

  test('names, titles, errors and codes from outside are shown literally', async () => {
    const hostile = snapshot({
      platform: 'darwin',
      connection: connection(evil('user')),
      sync: { lastError: `<b>${evil('sync')}</b>` },
      outboxSize: 2,
      knownApps: [{ bundleId: 'x', app: evil('known') }],
      browsers: [{ bundleId: 'b', app: evil('browser'), access: 'not-asked' }],
      open: span(evil('open'), '13:00', '13:59', { kind: 'code', title: evil('title'), context: { label: evil('label') } }),
    });
    const ui = await suite.open({
      now: NOW,
      bridge: {
        snapshot: hostile,
        days: { [TODAY]: [span(evil('app'), '09:00', '10:00', { bundleId: 'b', browser: true })] },
        blocks: {
          [TODAY]: dayBlocks(
            [block(evil('block'), '09:00', '10:00', { project: { name: evil('project'), color: 'teal' }, reason: evil('reason'), apps: [{ name: evil('blockapp') }], live: true })],
            0,
            1,
          ),
        },
      },
    });
    await ui.settle();
    const shown = await ui.text();
    const missing = ['open', 'title', 'label', 'block', 'project', 'reason', 'blockapp'].filter((t) => !shown.includes(evil(t)));
    expect(missing).toEqual([]);
    await ui.page.getByRole('button', { name: 'Apps', exact: true }).click();
    await ui.settle();
    expect(await ui.text()).toContain(evil('app'));
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.settle();
    const settings = await ui.text();
    for (const tag of ['user', 'sync', 'known', 'browser']) expect(settings).toContain(evil(tag));
    expect(settings).toContain(`Last sync failed: <b>${evil('sync')}</b> · 2 waiting`);
    await ui.page.getByRole('button', { name: `Allow ${evil('browser')}` }).click();
    await ui.page.getByRole('dialog').waitFor();
    expect(await ui.page.getByRole('dialog').innerText()).toContain(`Pages in ${evil('browser')}`);

    const injected = await ui.page.evaluate(() => ({
      elements: document.querySelectorAll('#root img, #root b, #root script').length,
      pwned: (window as unknown as { __pwned?: string }).__pwned ?? null,
    }));
    expect(injected).toEqual({ elements: 0, pwned: null });
    await ui.assertClean();
  });

  test('a pairing code is text', async () => {
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ pairing: { userCode: '<i>AB-CD</i>' } }) } });
    await ui.settle();
    expect(await ui.text()).toContain('<i>AB-CD</i>');
    expect(await ui.page.locator('#root i').count()).toBe(0);
    await ui.assertClean();
  });
});

describe('sound forms', () => {
  test.each([
    ['blocks not a list', { ok: { blocks: 'many', loggedMinutes: 0, reviewCount: 0 } }],
    ['a block without times', { ok: { blocks: [{ key: 'k', status: 'review', title: 't', minutes: 1 }], loggedMinutes: 0, reviewCount: 0 } }],
    ['null', { ok: null }],
  ])('a malformed blocks reply (%s) shows the local blocks', async (_name, reply) => {
    const ui = await suite.open({
      now: NOW,
      bridge: { snapshot: snapshot({ connection: connection() }), days: { [TODAY]: [span('Editor', '09:00', '10:00')] }, blocks: { [TODAY]: reply } },
    });
    await ui.settle();
    const text = await ui.text();
    expect(text).toContain('kelvo cannot be reached: blocks from this computer only, without guesses.');
    expect(text).toContain('09:00 – 10:00');
    expect(text).toContain('To review');
    await ui.assertClean();
  });

  test('an unknown project colour is grey, also one named after an object member', async () => {
    const blocks = ['constructor', 'purple', '__proto__', 'violet'].map((c, i) =>
      block(`B${i}`, `0${i + 1}:00`, `0${i + 1}:30`, { status: 'logged', project: { name: `P${i}`, color: c } }),
    );
    const ui = await suite.open({ now: NOW, bridge: { snapshot: snapshot({ connection: connection() }), blocks: { [TODAY]: dayBlocks(blocks, 120, 0) } } });
    await ui.settle();
    const swatches = await ui.page.locator('[data-block-list] [data-colour]').evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor));
    // The list shows the last block first.
    expect(swatches).toEqual(['rgb(154, 107, 224)', 'rgb(125, 134, 150)', 'rgb(125, 134, 150)', 'rgb(125, 134, 150)']);
    await ui.assertClean();
  });

  test('a render fault blanks only until the next snapshot; the window stays usable', async () => {
    const good = snapshot({ knownApps: [{ bundleId: 'a', app: 'Alpha' }] });
    const ui = await suite.open({ now: NOW, bridge: { snapshot: good } });
    await ui.settle();

    // A snapshot the frame cannot draw: nothing shows, nothing crashes for good.
    await ui.configure({ snapshot: { ...good, prefs: null } });
    await ui.emit();
    await ui.until('the frame to blank', async () => (await ui.page.locator('header').count()) === 0);
    await ui.configure({ snapshot: good });
    await ui.emit();
    await ui.page.locator('header').waitFor();

    // A fault in one view: the tabs still work, and the next snapshot draws it again.
    await ui.configure({ snapshot: { ...good, knownApps: [null] } });
    await ui.emit();
    await ui.settle();
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.settle();
    expect(await ui.text()).not.toContain('Tracking is on');
    await ui.page.getByRole('tab', { name: 'Activity' }).click();
    await ui.settle();
    expect(await ui.text()).toContain('Nothing tracked yet today');
    await ui.page.getByRole('tab', { name: /Settings/ }).click();
    await ui.configure({ snapshot: good });
    await ui.emit();
    await ui.settle();
    expect(await ui.text()).toContain('Tracking is on');
    expect(await ui.text()).toContain('Alpha');
    await ui.assertClean([/^console: TypeError: Cannot read properties of null/]);
    expect(ui.errors.filter((e) => e.startsWith('pageerror'))).toEqual([]);
  });
});
