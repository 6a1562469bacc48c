import { createRoot } from 'react-dom/client';
import { HashRouter } from 'react-router';
import { installSubstituteBridge } from './bridge/call';
import { AppRoutes } from './routes/AppRoutes';
import { SessionProvider } from './session/SessionContext';
import './styles/fonts.css';
import './styles/global.css';

installSubstituteBridge();

createRoot(document.getElementById('root')!).render(
  <HashRouter>
    <SessionProvider>
      <AppRoutes />
    </SessionProvider>
  </HashRouter>,
);
