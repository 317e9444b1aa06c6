// One browser and one server per test file; every page a test opens is closed after it.
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { launch, serveDist, Ui, type Served, type UiOptions } from './harness';

export function browserSuite() {
  let browser: Browser | undefined;
  let served: Served | undefined;
  const opened: Ui[] = [];
  beforeAll(async () => {
    served = await serveDist();
    browser = await launch();
  });
  afterEach(async () => {
    for (const ui of opened.splice(0)) await ui.close();
  });
  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });
  return {
    async open(opts: UiOptions): Promise<Ui> {
      if (!browser || !served) throw new Error('browser not started');
      const ui = await Ui.open(browser, served, opts);
      opened.push(ui);
      return ui;
    },
  };
}
