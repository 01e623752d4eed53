// The page's first work: the main window's first case listing, and the check that its folder is
// there, are asked for before the page's main code (React and the views) has been fetched and
// run, so the backend lists the library while the page starts. The build runs this inline in the
// page, ahead of the style sheet and the code; the entry module runs it too, which sends nothing
// when the listing is already on its way.
import { chooseView } from './chooseView';
import { currentWindowLabel } from '../index/bridge';
import { sendEarlyCaseScan } from '../index/earlyCaseScan';

try {
  if (chooseView(window.location.search, currentWindowLabel).kind === 'shell') sendEarlyCaseScan();
} catch {
  // Nothing was sent: the case library's start lists the library itself.
}
