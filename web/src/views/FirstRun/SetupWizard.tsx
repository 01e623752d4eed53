import { useEffect, useMemo, useState } from 'react';
import {
  currentDocLocale, loadTextTables, localeDisplayNames, resolveUiLocale, setUiLocale, translateIn, uiLocales, type LocaleSetting,
} from '../../i18n';
import { appApi } from '../../index/appApi';
import { appErrorText } from '../../index/appError';
import { defaultCaseLibraryRoot, fallbackCaseLibraryRoot, leaveCase } from '../../index/caseLibrary';
import { CASES_EVENT, raise } from '../../index/events';
import { openDialog } from '../../index/host';
import { readSettings, updateSettings } from '../../lib/settings';
import { systemTextKey } from '../../index/shellUtils';
import { markSetupDone } from '../../index/firstRunState';

/** The language whose library folder name is suggested: traditional and simplified Chinese name it apart. */
const zhOrEn = (language: string) =>
  /^zh-(hant|tw|hk|mo)/i.test(language) ? 'zh-Hant' : language.startsWith('zh') ? 'zh-CN' : 'en-US';

/** The first-time choices: interface language, document language and the case library folder. */
export function SetupWizard({ onDone }: { onDone: () => void }) {
  const [selection, setSelection] = useState<LocaleSetting>(() => readSettings().locale);
  const [docLocale, setDocLocale] = useState<'zh-CN' | 'en-US'>(() => (currentDocLocale().startsWith('zh') ? 'zh-CN' : 'en-US'));
  const [docTouched, setDocTouched] = useState(false);
  const [folder, setFolder] = useState('');
  const [suggestion, setSuggestion] = useState('');
  const [edited, setEdited] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');

  const language = resolveUiLocale(selection);
  // The wizard speaks the language picked; its texts are English until that table has arrived.
  const [tablesOf, setTablesOf] = useState('');
  useEffect(() => {
    let live = true;
    loadTextTables(language).then(
      () => live && setTablesOf(language),
      // The choice stays English; choosing it again tries the fetch again.
      () => live && setTablesOf(''),
    );
    return () => {
      live = false;
    };
  }, [language]);
  const tt = useMemo(
    () => (key: string, params?: Record<string, unknown>) => translateIn(language, key, params),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language, tablesOf],
  );
  // For "system" the web view's language decides, as resolveUiLocale does.
  const folderLanguage = selection === 'system' ? (navigator.language ?? '') : selection;

  useEffect(() => {
    let live = true;
    void defaultCaseLibraryRoot(zhOrEn(folderLanguage))
      .then((d) => {
        if (!live) return;
        setSuggestion(d);
        if (!edited) setFolder((cur) => (cur === '' || cur === suggestion ? d : cur));
      })
      // Without a suggestion the field stays as it is and the user picks a folder.
      .catch(() => {});
    return () => {
      live = false;
    };
    // The suggestion follows the language only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderLanguage]);

  const browse = async () => {
    // A dialog that cannot open picks nothing; the field keeps its folder.
    const answer = await openDialog({ directory: true, multiple: false, defaultPath: folder || suggestion }).catch(() => null);
    if (typeof answer === 'string' && answer) {
      setFolder(answer);
      setEdited(true);
      setError('');
    }
  };

  const start = async () => {
    setError('');
    setNote('');
    let target = folder.trim();
    if (target) {
      try {
        await appApi.checkDirWritable(target);
      } catch (first) {
        // Without a fallback the first refusal is what the user sees.
        const fb = await fallbackCaseLibraryRoot(zhOrEn(language)).catch(() => null);
        if (!fb || fb === target) {
          setError(appErrorText(first));
          return;
        }
        try {
          await appApi.checkDirWritable(fb);
        } catch (second) {
          setError(appErrorText(second));
          return;
        }
        target = fb;
        setFolder(fb);
        setNote(tt(systemTextKey('setup.fallback'), { path: fb }));
      }
    }
    setBusy(true);
    try {
      const before = readSettings().caseRoot.trim();
      updateSettings((s) => ({
        ...s,
        locale: selection,
        caseRoot: target,
        docLocale,
        docLocaleTouched: docTouched || s.docLocaleTouched,
      }));
      // Leaving reports a change that could not be saved itself; the new folder applies anyway.
      if (before !== target) await leaveCase().catch(() => {});
      // The wizard fetched the table already; one that could not be fetched leaves the texts in
      // English until the next start reads the stored choice.
      await setUiLocale(selection).catch(() => {});
      markSetupDone();
      raise(CASES_EVENT);
      onDone();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="firstrun-mask">
      <div className="firstrun-card" role="dialog" aria-modal="true" aria-label={tt('setup.title')}>
        <div className="firstrun-title">{tt('setup.title')}</div>
        <div className="firstrun-sub">{tt('setup.sub')}</div>
        <label className="firstrun-row">
          <span>{tt('setup.language')}</span>
          <select value={selection} onChange={(e) => setSelection(e.target.value as LocaleSetting)}>
            <option value="system">{tt('settings.language.system')}</option>
            {uiLocales.map((l) => (
              <option key={l} value={l}>
                {localeDisplayNames[l]}
              </option>
            ))}
          </select>
        </label>
        <label className="firstrun-row">
          <span>{tt('setup.docLang')}</span>
          <select
            value={docLocale}
            onChange={(e) => {
              setDocLocale(e.target.value as 'zh-CN' | 'en-US');
              setDocTouched(true);
            }}
          >
            <option value="zh-CN">简体中文</option>
            <option value="en-US">English</option>
          </select>
        </label>
        <div className="firstrun-row">
          <span>{tt('setup.caseRoot')}</span>
          <div className="firstrun-folder">
            <input
              type="text"
              spellCheck={false}
              value={folder}
              onChange={(e) => {
                setFolder(e.target.value);
                setEdited(true);
                setError('');
              }}
            />
            <button type="button" className="btn" onClick={() => void browse()}>
              {tt('setup.browse')}
            </button>
          </div>
        </div>
        {error ? <div className="firstrun-error">{error}</div> : note ? <div className="firstrun-note">{note}</div> : null}
        <button type="button" className="firstrun-primary" disabled={busy} onClick={() => void start()}>
          {tt('setup.start')}
        </button>
      </div>
    </div>
  );
}
