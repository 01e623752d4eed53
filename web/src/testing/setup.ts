// Test files share their worker's page and modules (they run without isolation: setting up a
// fresh page for each of them took most of the run). Each file starts from an empty page, empty
// storage, real timers and the default language, whatever the file before it left behind. Every
// text table is here, so a language switch in a test takes effect at once, as it does in the page
// once the table has arrived.
import { vi } from 'vitest';
import { loadAllTextTables, setUiLocale } from '../i18n';

document.head.replaceChildren();
document.body.replaceChildren();
document.body.removeAttribute('class');
document.body.removeAttribute('style');
localStorage.clear();
sessionStorage.clear();
vi.useRealTimers();
await loadAllTextTables();
await setUiLocale('system');
