// Builds the whole UI into dist/index.html (copied from public/) and one classic
// script, dist/renderer.js. The fonts are inlined as data: URLs so the page makes no
// request of its own besides its script.
import { defineConfig, type Plugin } from 'vite';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);

const FONTS: Array<[pkg: string, weights: number[]]> = [
  ['@fontsource/plus-jakarta-sans', [400, 500, 600, 700, 800]],
  ['@fontsource/jetbrains-mono', [500, 700]],
];

// Every @font-face rule of the packages' per-weight stylesheets, with the woff2 file
// inlined and the woff fallback dropped (every engine we target reads woff2).
function fontFaces(): string {
  const rules: string[] = [];
  for (const [pkg, weights] of FONTS) {
    const root = dirname(require.resolve(`${pkg}/package.json`));
    for (const weight of weights) {
      const sheet = readFileSync(join(root, `${weight}.css`), 'utf8');
      for (const rule of sheet.match(/@font-face\s*{[^}]*}/g) ?? []) {
        const file = /url\(\.\/(files\/[^)]+\.woff2)\)/.exec(rule)?.[1];
        if (!file) throw new Error(`no woff2 in ${pkg}/${weight}.css`);
        const data = readFileSync(join(root, file)).toString('base64');
        rules.push(rule.replace(/src:[^;]*;/, `src: url(data:font/woff2;base64,${data}) format('woff2');`));
      }
    }
  }
  return rules.join('\n');
}

function inlineFonts(): Plugin {
  const id = 'virtual:kelvo-fonts';
  return {
    name: 'kelvo-fonts',
    resolveId: (source) => (source === id ? '\0' + id : null),
    load: (loaded) => (loaded === '\0' + id ? `export default ${JSON.stringify(fontFaces())};` : null),
  };
}

export default defineConfig({
  plugins: [inlineFonts()],
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  esbuild: { jsx: 'automatic', jsxImportSource: '@emotion/react' },
  publicDir: 'public',
  build: {
    target: 'safari15',
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      // lucide-react marks its modules "use client"; that has no meaning in one script.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
    },
    lib: {
      entry: 'src/main.tsx',
      formats: ['iife'],
      name: 'kelvoRenderer',
      fileName: () => 'renderer.js',
    },
  },
});
