// The page's start once its main code is here: the window's view, drawn when its code and the
// interface language's texts have arrived, and the guards and reports every window has.
import type { ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportBootErrors } from './bootErrors';
import { chooseView } from './chooseView';
import { installContextMenuBlocker, installKeyBlocker } from './guards';
import { installPolyfills } from './polyfills';
import { installWindowSession } from './windowSession';
import { RenderErrorBoundary } from './RenderErrorBoundary';
import { applyDocumentLanguage, currentUiLocale, loadTextTables, t } from '../i18n';
import { invokeApp } from '../index/appApi';
import { currentWindowLabel } from '../index/bridge';
import { startCaseLibrary } from '../index/caseLibrary';
import { NoticeHost } from '../views/shared/NoticeHost';

// Filled before anything below can need them; the imports above only define functions.
installPolyfills();
const view = chooseView(window.location.search, currentWindowLabel);
installWindowSession(view);
applyDocumentLanguage();


reportBootErrors();
// From here on the backend's boot watchdog stays quiet; nothing waits for the answer.
invokeApp('app_ready').catch(() => {});
installContextMenuBlocker(document);
installKeyBlocker(window);

const root = createRoot(document.getElementById('root')!);
const frame = (body: ReactNode) => (
  <>
    <RenderErrorBoundary>{body}</RenderErrorBoundary>
    <NoticeHost />
  </>
);

// The window's view is drawn once its code is here, not through a lazy boundary: a boundary
// that showed its fallback holds it for a moment longer than the code takes to arrive.
// Code that cannot be loaded fails inside the boundary, which shows and reports it.
let viewDrawn = false;
const draw = (body: ReactNode) => {
  viewDrawn = true;
  root.render(frame(body));
};
const failed = (error: unknown) => {
  const Failed = (): ReactNode => {
    throw error;
  };
  draw(<Failed />);
};
// The UI language's table (English is in the page) arrives beside the view's code, and nothing
// is drawn before it; a table that cannot be fetched leaves the texts in English.
const texts = loadTextTables(currentUiLocale()).then(applyDocumentLanguage, () => {});
// "Loading…" is shown only while the view's code is late: a start whose code is here draws its
// view without a flash of it first, and without drawing it in the view's way.
const PLACEHOLDER_AFTER_MS = 150;
void texts.then(() =>
  setTimeout(() => {
    if (!viewDrawn) root.render(frame(<div className="view-loading">{t('app.loading.view')}</div>));
  }, PLACEHOLDER_AFTER_MS),
);
const withTexts = <T,>(code: Promise<T>): Promise<T> => Promise.all([code, texts]).then(([c]) => c);
if (view.kind === 'viewer') {
  withTexts(import('../views/Viewer/ViewerView')).then(
    ({ default: ViewerView }) => draw(<ViewerView projectId={view.projectId} shotId={view.shotId} />),
    failed,
  );
} else {
  // The case library starts while the shell's code and the case module's code arrive, side by
  // side: the first list waits for the slowest of the three, not for their sum. The shell asks
  // for the same start when it mounts and reports its failure.
  // The start is not waited for here: the shell awaits it and reports its failure. The shell is
  // drawn once the case module's code has come too, so that a list the start has already read
  // is drawn in the shell's first commit; code that failed to come is asked for again, and the
  // failure shown, when the shell draws that module.
  startCaseLibrary().catch(() => {});
  // The shell module asks for the case module as it runs (both are fetched beside this code); its
  // handle on it settles a task after that import, and is waited for, so that the shell's first
  // drawing has the view itself, not its lazy stand-in.
  const shell = import('../views/AppShell/AppShell').then((code) =>
    Promise.resolve(code.caseViewSettled).then(() => code),
  );
  withTexts(shell).then(({ default: AppShell }) => draw(<AppShell />), failed);
}
