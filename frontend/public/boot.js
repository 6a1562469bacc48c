// A small plain script, loaded async so it never holds the first paint, which
// shows the sign-in card written into index.html at build time.
// - On any other route (a reload inside the app) the card is hidden
//   (global.css) until the app has drawn that route.
// - Until the app has taken the card over, submitting its form would reload
//   the page (the browser's own submit): the submit is held for the app,
//   which replays it (src/boot/takeover.ts).
(() => {
  const page = document.documentElement;
  if (page.dataset.boot === 'app') return;  // loaded after the app took over: nothing left to do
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
