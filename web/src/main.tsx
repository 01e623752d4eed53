import { createRoot } from 'react-dom/client';

function App() {
  return <div className="app-root">Quillmark</div>;
}

// Tell the backend the page has started; a failure here must not stop the boot.
window.__QUILLMARK__?.invoke('app_ready', {}).catch(() => {});

createRoot(document.getElementById('root')!).render(<App />);
