// Test files share their worker's page and modules (they run without isolation: setting up a
// fresh page for each of them took most of the run). Each file starts from an empty page, empty
// storage, real timers and the default language, whatever the file before it left behind.
import { vi } from 'vitest';
import { setUiLocale } from '../i18n';

document.head.replaceChildren();
document.body.replaceChildren();
document.body.removeAttribute('class');
document.body.removeAttribute('style');
localStorage.clear();
sessionStorage.clear();
vi.useRealTimers();
setUiLocale('system');
