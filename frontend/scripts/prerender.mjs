// After `vite build`: writes the sign-in screen's markup into dist/index.html,
// so the card paints with the page itself instead of after the bundle has
// loaded and React has started, and arranges the page so that nothing it
// fetches holds that first paint back. The markup comes from the real screen
// (src/boot/signInMarkup.tsx, built for Node here); the page's script then
// takes it over in place (src/main.tsx).
import { readFile, rm, writeFile } from 'node:fs/promises';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';

const frontend = fileURLToPath(new URL('..', import.meta.url));
const serverBuild = `${frontend}node_modules/.cache/sign-in-markup/`;
const indexFile = `${frontend}dist/index.html`;
const emptyRoot = '<div id="root"></div>';

await build({
  root: frontend,
  logLevel: 'warn',
  // Only the markup is wanted: asset addresses come out as the page build's
  // (same content, same hashed name), and nothing is written into dist.
  build: { ssr: 'src/boot/signInMarkup.tsx', outDir: serverBuild, emptyOutDir: true, copyPublicDir: false },
});
const { signInMarkup } = await import(pathToFileURL(`${serverBuild}signInMarkup.js`).href);
let markup = signInMarkup();
if (!markup.includes('login-card')) throw new Error('the sign-in screen rendered no card');
// React puts its resource hints (preloads) first; they belong in the head.
const hints = markup.match(/^(<link [^>]*\/>)*/)[0];
markup = markup.slice(hints.length);

let page = await readFile(indexFile, 'utf8');
if (!page.includes(emptyRoot)) throw new Error(`${indexFile} has no empty ${emptyRoot} to fill`);
page = page.replace('</head>', `  ${hints}\n  </head>`).replace(emptyRoot, `<div id="root">${markup}</div>`);

// The page's style sheet goes inline: fetched, it would hold the first paint
// for a round trip to the window's file server, which is slow while the
// window is still starting up (measured: some 100 ms).
const styleSheet = /<link rel="stylesheet" crossorigin href="\/(assets\/[^"]+\.css)">/;
const sheet = page.match(styleSheet);
if (!sheet) throw new Error(`${indexFile} links no style sheet to inline`);
const css = await readFile(`${frontend}dist/${sheet[1]}`, 'utf8');
page = page.replace(styleSheet, () => `<style>${css}</style>`);
await rm(`${frontend}dist/${sheet[1]}`);  // nothing else refers to it

// The web view paints this small a page only once DOMContentLoaded has
// fired, and a module script (deferred) holds that back until it has been
// fetched and run: the app's script goes after the card, async, and so
// runs after the card has been parsed without holding the paint.
const entryScript = /\s*<script type="module" crossorigin src="([^"]+)"><\/script>/;
const entry = page.match(entryScript);
if (!entry) throw new Error(`${indexFile} has no module script to move`);
page = page.replace(entryScript, '');
page = page.replace(`${markup}</div>`, () => `${markup}</div>\n    <script type="module" async crossorigin src="${entry[1]}"></script>`);
await writeFile(indexFile, page);
await rm(serverBuild, { recursive: true, force: true });
