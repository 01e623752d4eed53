import './styles/app.css';
import { lazy, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { reportBootErrors } from './boot/bootErrors';
import { chooseView } from './boot/chooseView';
import { installContextMenuBlocker, installKeyBlocker } from './boot/guards';
import { installPolyfills } from './boot/polyfills';
import { RenderErrorBoundary } from './boot/RenderErrorBoundary';
import { applyDocumentLanguage, t } from './i18n';
import { invokeApp } from './index/appApi';
import { currentWindowLabel } from './index/bridge';
import { registerUnloadFlush } from './index/caseSession';
import { NoticeHost } from './views/shared/NoticeHost';

// Filled before anything below can need them; the imports above only define functions.
installPolyfills();
registerUnloadFlush();
applyDocumentLanguage();

const AppShell = lazy(() => import('./views/AppShell/AppShell'));
const ViewerView = lazy(() => import('./views/Viewer/ViewerView'));

reportBootErrors();
// From here on the backend's boot watchdog stays quiet; nothing waits for the answer.
invokeApp('app_ready').catch(() => {});
installContextMenuBlocker(document);
installKeyBlocker(window);

const view = chooseView(window.location.search, currentWindowLabel);

createRoot(document.getElementById('root')!).render(
  <>
    <RenderErrorBoundary>
      <Suspense fallback={<div className="view-loading">{t('app.loading.view')}</div>}>
        {view.kind === 'viewer' ? <ViewerView projectId={view.projectId} shotId={view.shotId} /> : <AppShell />}
      </Suspense>
    </RenderErrorBoundary>
    <NoticeHost />
  </>,
);
