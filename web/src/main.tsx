import './styles/app.css';
import './boot/earlyStart';

// The main code is fetched beside this module (the page links it for preloading) and runs next; a
// failure to load it is kept by the early error catcher for the boot report.
void import('./boot/start');
