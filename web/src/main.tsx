import './styles/app.css';
import { chooseView } from './boot/chooseView';
import { sendEarlyCaseScan } from './index/earlyCaseScan';
import { currentWindowLabel } from './index/bridge';

// The main window's first case listing is asked for before the page's main code (React and the
// views) has been compiled and run: the backend lists the library while the page starts. The
// main code is fetched beside this module (the page links it for preloading) and runs next; a
// failure to load it is kept by the early error catcher for the boot report.
if (chooseView(window.location.search, currentWindowLabel).kind === 'shell') sendEarlyCaseScan();
void import('./boot/start');
