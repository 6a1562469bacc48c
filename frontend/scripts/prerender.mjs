// After `vite build`: writes the sign-in screen's markup into dist/index.html,
// so the card paints with the page itself instead of after the bundle has
// loaded and React has started. The markup comes from the real screen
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
// React puts its resource hints (the logo's preload) first; they belong in the head.
const hints = markup.match(/^(<link [^>]*\/>)*/)[0];
markup = markup.slice(hints.length);

const page = await readFile(indexFile, 'utf8');
if (!page.includes(emptyRoot)) throw new Error(`${indexFile} has no empty ${emptyRoot} to fill`);
await writeFile(indexFile, page.replace('</head>', `  ${hints}\n  </head>`).replace(emptyRoot, `<div id="root">${markup}</div>`));
await rm(serverBuild, { recursive: true, force: true });
