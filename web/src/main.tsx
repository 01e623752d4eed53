import './styles/app.css';
// The built page has run this inline already, before its code was fetched; it then sends nothing.
import './boot/earlyStart';
import './boot/start';
