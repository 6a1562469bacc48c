// The page's first script, a plain one in <head>: it runs before the first
// paint, which shows the sign-in card written into index.html at build time.
// - On any other route (a reload inside the app) the card is hidden at once
//   (global.css), so a signed-in screen never flashes the sign-in.
// - Until the app has taken the card over, submitting its form would reload
//   the page (the browser's own submit): the submit is held for the app,
//   which replays it (src/boot/takeover.ts).
(() => {
  const page = document.documentElement;
  const route = location.hash.replace(/^#/, '');
  page.dataset.boot = route === '' || route === '/' || route === '/login' ? 'sign-in' : 'elsewhere';
  document.addEventListener(
    'submit',
    (event) => {
      if (page.dataset.boot === 'app') return;
      event.preventDefault();
      window.heldSubmit = event.target;
    },
    true,
  );
})();
