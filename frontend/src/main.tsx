import { useEffect } from 'react';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { HashRouter } from 'react-router';
import { App } from './App';
import { adoptSignInCard, finishTakeover } from './boot/takeover';
import { installSubstituteBridge } from './bridge/call';
import './styles/fonts.css';
import './styles/global.css';

installSubstituteBridge();

// Renders nothing; its effect runs once the whole first render is committed.
function TakenOver() {
  useEffect(finishTakeover, []);
  return null;
}

const page = (
  <>
    <HashRouter>
      <App />
    </HashRouter>
    <TakenOver />
  </>
);
const root = document.getElementById('root')!;
// The sign-in card painted with index.html is taken over in place; any other
// route starts from an empty root.
if (adoptSignInCard(root)) hydrateRoot(root, page);
else createRoot(root).render(page);
