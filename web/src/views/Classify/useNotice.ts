// The tab's short notice: a success goes after two seconds, an error after five.
import { useCallback, useEffect, useState } from 'react';
import { appErrorText } from '../../index/appError';
import { isDemoBlockedError } from '../../index/demoMode';

const SUCCESS_NOTICE_MS = 2000;
const ERROR_NOTICE_MS = 5000;

export type Notice = { text: string; error: boolean } | null;

/** The notice shown, how to show one or an error (a demo refusal shows nothing), and how to drop an error shown. */
export function useNotice() {
  const [notice, setNotice] = useState<Notice>(null);
  const showNotice = useCallback((text: string, error = false) => setNotice({ text, error }), []);
  const showError = useCallback(
    (e: unknown) => {
      if (!isDemoBlockedError(e)) showNotice(appErrorText(e), true);
    },
    [showNotice],
  );
  const dropError = useCallback(() => setNotice((n) => (n?.error ? null : n)), []);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.error ? ERROR_NOTICE_MS : SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  return { notice, showNotice, showError, dropError };
}
