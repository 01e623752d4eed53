import { Component, type ErrorInfo, type ReactNode } from 'react';
import { currentUiLocale, translateIn } from '../i18n';
import { reportDiagnostic } from '../index/diagnostics';

interface State {
  error: Error | null;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Replaces the whole view with a crash panel once any view below it fails to render, until the
 * page reloads. Its texts do not depend on the view tree's language state.
 */
export class RenderErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };
  private reported = false;

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(messageOf(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    if (this.reported) return;
    this.reported = true;
    const stack = (info.componentStack ?? '').slice(0, 400);
    void reportDiagnostic('UI_RENDER_ERROR', `${messageOf(error)} | ${stack}`);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    const locale = currentUiLocale();
    return (
      <div className="crash-panel" role="alert">
        <h2 className="crash-title">{translateIn(locale, 'app.crash.title')}</h2>
        <p className="crash-body">{translateIn(locale, 'app.crash.body')}</p>
        <pre className="crash-message">{error.message}</pre>
        <button type="button" className="crash-reload" onClick={() => window.location.reload()}>
          {translateIn(locale, 'app.crash.reload')}
        </button>
      </div>
    );
  }
}
