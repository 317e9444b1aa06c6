// Checks the shape of the built UI that the program embeds: exactly dist/index.html and
// dist/renderer.js; a page with no style element, no inline or module script and no
// outside address; one classic script, the last element of the body, that compiles as a
// plain script and needs neither eval nor any API that Safari 15 lacks.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const problems = [];
const expect = (ok, what) => {
  if (!ok) problems.push(what);
};

const files = readdirSync(dist).sort();
expect(files.join(',') === 'index.html,renderer.js', `dist holds ${files.join(', ')}, expected index.html and renderer.js`);

const html = readFileSync(join(dist, 'index.html'), 'utf8');
expect(/^<!doctype html>/i.test(html), 'index.html: no doctype');
expect(/<html lang="en"[ >]/.test(html), 'index.html: html element without lang "en"');
expect(/<meta charset="utf-8">/i.test(html), 'index.html: no UTF-8 charset');
expect(/<title>kelvo<\/title>/.test(html), 'index.html: title is not "kelvo"');
expect(/<link rel="icon" href="data:,">/.test(html), 'index.html: no empty icon link');
expect(/<div id="root"><\/div>/.test(html), 'index.html: no empty #root');
expect(!/<style/i.test(html), 'index.html: has a style element');
expect(!/https?:\/\//i.test(html), 'index.html: names an outside address');
const scripts = html.match(/<script\b[^>]*>/gi) ?? [];
expect(scripts.length === 1, `index.html: ${scripts.length} script elements, expected 1`);
expect(scripts[0] === '<script src="renderer.js">', `index.html: script element is ${scripts[0]}`);
expect(/<script src="renderer.js"><\/script>\s*<\/body>/.test(html), 'index.html: renderer.js is not the last element of the body');
expect(/background:#22262E/.test(html), 'index.html: no ground colour before the script runs');

const js = readFileSync(join(dist, 'renderer.js'), 'utf8');
try {
  new vm.Script(js, { filename: 'renderer.js' });
} catch (e) {
  problems.push(`renderer.js does not compile as a classic script: ${e.message}`);
}
for (const [needle, what] of [
  ['import.meta', 'import.meta'],
  ['import(', 'a dynamic import'],
  ['eval(', 'eval'],
  ['new Function', 'new Function'],
  ['sourceMappingURL', 'a source map link'],
  ['url(http', 'a font or image from an outside host'],
  ['Object.hasOwn(', 'Object.hasOwn (Safari 15.4)'],
  ['.at(', 'Array.prototype.at (Safari 15.4)'],
  ['.findLast(', 'findLast (Safari 15.4)'],
  ['structuredClone(', 'structuredClone (Safari 15.4)'],
  ['.toSorted(', 'toSorted (Safari 16)'],
]) {
  expect(!js.includes(needle), `renderer.js uses ${what}`);
}
expect(js.includes('data:font/woff2;base64,'), 'renderer.js: fonts are not bundled');

if (problems.length > 0) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
console.log(`check-dist: ok (index.html ${html.length} B, renderer.js ${js.length} B)`);
