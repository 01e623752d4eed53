// The help centre: one scrolling page with the introduction, quick start, concepts, workflow,
// feature guide, questions, shortcuts and contact; a search filters the features and questions.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { brand } from '../../index/brand';
import { raise } from '../../index/events';
import { appVersion } from '../../index/host';
import { compareVersions, hostSystem, modifierKeyLabel } from '../../index/shellUtils';
import { latestRelease, refreshSoftwareConfigIfStale, softwareServerConfigured } from '../../index/softwareConfig';
import { openLink } from '../../index/links';
import { playerKeyTable } from '../shared/playerKeys';
import './help.css';

export const helpSections = [
  { id: 'intro', title: 'help.sec.intro' },
  { id: 'overview', title: 'help.quick.title' },
  { id: 'concept', title: 'help.sec.concept' },
  { id: 'flow', title: 'help.sec.flow' },
  { id: 'modules', title: 'help.sec.modules' },
  { id: 'faq', title: 'help.faq.title' },
  { id: 'keys', title: 'help.keys.title' },
  { id: 'contact', title: 'help.contact.title' },
] as const;

type SectionId = (typeof helpSections)[number]['id'];

const navGroups: { caption: string; ids: SectionId[] }[] = [
  { caption: 'help.grp.start', ids: ['intro', 'overview', 'concept', 'flow'] },
  { caption: 'help.sec.modules', ids: ['modules'] },
  { caption: 'help.grp.ref', ids: ['faq', 'keys', 'contact'] },
];

const openSupportPage = () => openLink(brand.supportSite);

const quickEntries = [
  { id: 'guide', mark: '📖', title: 'help.entry.guide', desc: 'help.entry.guide.desc', run: () => raise('nubix:open-guide') },
  ...(brand.supportSite
    ? [{ id: 'docs', mark: '🌐', title: 'help.entry.docs', desc: 'help.entry.docs.desc', run: openSupportPage }]
    : []),
  { id: 'contact', mark: '💬', title: 'help.entry.contact', desc: 'help.entry.contact.desc', run: () => raise('nubix:help-contact') },
  { id: 'version', mark: '🚀', title: 'help.entry.version', desc: 'help.entry.version.desc', run: () => raise('nubix:help-version') },
];

const toPlayer = { label: 'help.action.to.player', run: () => raise('nubix:goto-player') };
const toExport = { label: 'help.action.to.export', run: () => raise('nubix:goto-assemble') };

const quickSteps = [
  { n: 1, title: 'help.step1.title', desc: 'help.step1.desc' },
  { n: 2, title: 'help.step2.title', desc: 'help.step2.desc' },
  { n: 3, title: 'help.step3.title', desc: 'help.step3.desc', action: toPlayer },
  { n: 4, title: 'help.step4.title', desc: 'help.step4.desc', action: toExport },
];

const concepts = ['root', 'case', 'project', 'category', 'shot', 'trust'];

const flowSteps = [1, 2, 3, 4, 5].map((n) => ({
  n,
  title: `help.flow.${n}.t`,
  desc: `help.flow.${n}.d`,
  action: n === 3 ? toPlayer : n === 5 ? toExport : undefined,
}));

const features = ['cat', 'shot', 'exp', 'trust', 'enh'].map((k) => ({
  id: k,
  title: `help.mod.${k}.t`,
  usage: `help.mod.${k}.d`,
  note: `help.mod.${k}.n`,
}));

const questions = ['faq1', 'faq3', 'faq5', 'faq6'].map((k) => ({ id: k, q: `help.${k}.q`, a: `help.${k}.a` }));

/** A key as its cap shows it: a text key where the cap has words in the interface language. */
const capOf: Record<string, string> = {
  ' ': 'player.hint.key.space',
  Enter: 'player.hint.key.enter',
  Tab: 'player.hint.key.tab',
  Escape: 'Esc',
  ArrowLeft: '←',
  ArrowRight: '→',
};

/**
 * The shortcut list: the player's own keys, one row per thing they do. Letters show once in
 * capitals, and a run of digits shows as its first and last.
 */
export const helpShortcuts: { label: string; shift: boolean; caps: string[] }[] = playerKeyTable.map((row) => {
  const caps = [...new Set(row.keys.map((k) => capOf[k] ?? k.toUpperCase()))];
  const digits = caps.length > 2 && caps.every((c) => /^[0-9]$/.test(c));
  return { label: row.label, shift: 'shift' in row && row.shift, caps: digits ? [`${caps[0]}–${caps[caps.length - 1]}`] : caps };
});

const introChips = [1, 2, 3, 4, 5].map((n) => `help.intro.t${n}`);
const introFlow: [string, string][] = [
  ['📷', 'help.intro.flow1'],
  ['⤵', 'help.intro.flow2'],
  ['🏷', 'help.intro.flow3'],
  ['✎', 'help.intro.flow4'],
  ['📄', 'help.intro.flow5'],
  ['🔒', 'help.intro.flow6'],
];

const systemNames = { linux: 'Linux', mac: 'macOS', windows: 'Windows' } as const;

/**
 * The foot's line after the version: the system the program runs on and what is known about
 * updates. Nothing is claimed about updates before a check has answered.
 */
export function versionLine(version: string, text: (key: string, params?: Record<string, string>) => string): string {
  const parts: string[] = [systemNames[hostSystem()]];
  const latest = latestRelease();
  if (softwareServerConfigured() === false) parts.push(text('help.ver.off'));
  else if (version && latest?.latest) {
    parts.push(compareVersions(latest.latest, version) > 0 ? text('app.help.newTitle', { version: latest.latest }) : text('help.ver.hint'));
  }
  return parts.join(' · ');
}

/** What the search keeps: features by title, usage and caution; questions by question and answer. */
export function filterHelp(query: string, text: (key: string) => string) {
  const q = query.trim().toLowerCase();
  const hit = (...keys: string[]) => q === '' || keys.map(text).join(' ').toLowerCase().includes(q);
  return {
    features: features.filter((f) => hit(f.title, f.usage, f.note)),
    questions: questions.filter((x) => hit(x.q, x.a)),
  };
}

function Collapsible({ title, open, children }: { title: string; open: boolean; children: React.ReactNode }) {
  return (
    <details className="hc2-item" open={open || undefined}>
      <summary>
        <span>{title}</span>
        <span className="hc2-caret" aria-hidden="true">
          ▸
        </span>
      </summary>
      <div className="hc2-item-body">{children}</div>
    </details>
  );
}

export default function HelpView() {
  const { t } = useI18n();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState<SectionId>('intro');
  const [version, setVersion] = useState('');
  const main = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);

  const [, setConfigSeen] = useState(0);

  useEffect(() => {
    // Without an answer the page shows no version.
    void appVersion()
      .then((v) => setVersion(v ?? ''))
      .catch(() => {});
    // The update line says only what the configuration tells; it is read again once it arrives.
    void refreshSoftwareConfigIfStale().then(() => setConfigSeen((n) => n + 1));
  }, []);

  useEffect(() => {
    // The key drawn beside the search field: Ctrl+K (⌘K on a Mac) puts the cursor in it.
    const onKey = (e: KeyboardEvent) => {
      const mod = modifierKeyLabel() === '⌘' ? e.metaKey : e.ctrlKey;
      if (!mod || e.altKey || e.shiftKey || e.key.toLowerCase() !== 'k') return;
      e.preventDefault();
      search.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const go = (id: SectionId) => {
    setActive(id);
    document.getElementById(`hc2-${id}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  const { features: shownFeatures, questions: shownQuestions } = filterHelp(query, t);
  const searching = query.trim() !== '';
  const empty = <div className="hc2-empty">{t('help.search.empty')}</div>;

  const section = (id: SectionId, body: React.ReactNode, extra?: React.ReactNode) => (
    <section id={`hc2-${id}`} className="hc2-section">
      <div className="hc2-section-head">
        <h2>{t(helpSections.find((s) => s.id === id)!.title)}</h2>
        {extra}
      </div>
      {body}
    </section>
  );

  const stepAction = (action?: { label: string; run: () => void }) =>
    action ? (
      <button type="button" className="btn-link hc2-action" onClick={action.run}>
        {t(action.label)} →
      </button>
    ) : null;

  return (
    <div className="hc2-root">
      <nav className="hc2-nav">
        {navGroups.map((g) => (
          <div key={g.caption} className="hc2-nav-group">
            <div className="hc2-caption">{t(g.caption)}</div>
            {g.ids.map((id) => (
              <button key={id} type="button" className={active === id ? 'hc2-nav-btn active' : 'hc2-nav-btn'} onClick={() => go(id)}>
                <span className="hc2-dot" aria-hidden="true" />
                {t(helpSections.find((s) => s.id === id)!.title)}
              </button>
            ))}
          </div>
        ))}
      </nav>

      <div className="hc2-main" ref={main}>
        <h1 className="hc2-title">{t('app.help.center')}</h1>
        <label className="hc2-search-box">
          <span className="hc2-search-mark" aria-hidden="true">
            ⌕
          </span>
          <input
            ref={search}
            className="hc2-search"
            type="search"
            value={query}
            placeholder={t('help.search.ph2')}
            onChange={(e) => setQuery(e.target.value)}
          />
          <span className="hc2-key" aria-hidden="true">
            {modifierKeyLabel() === '⌘' ? '⌘ K' : 'Ctrl K'}
          </span>
        </label>

        <div className="hc2-quick">
          {quickEntries.map((q) => (
            <button key={q.id} type="button" className="hc2-quick-card" onClick={q.run}>
              <div className="hc2-quick-title">
                <span aria-hidden="true">{q.mark}</span> {t(q.title)}
              </div>
              <div className="hc2-quick-desc">{t(q.desc)}</div>
            </button>
          ))}
        </div>

        {section(
          'intro',
          <div className="hc2-intro">
            <div className="hc2-intro-text">
              <p>{t('help.intro.p1', { app: t('app.name') })}</p>
              <p>{t('help.intro.p2')}</p>
              <div className="hc2-chips">
                {introChips.map((k) => (
                  <span key={k} className="hc2-chip">
                    {t(k)}
                  </span>
                ))}
              </div>
              <div className="hc2-boundary">
                <span aria-hidden="true">⚠</span> {t('help.intro.boundary')}
              </div>
            </div>
            <ol className="hc2-intro-flow">
              {introFlow.map(([mark, key]) => (
                <li key={key}>
                  <span className="hc2-intro-mark" aria-hidden="true">
                    {mark}
                  </span>
                  {t(key)}
                </li>
              ))}
            </ol>
          </div>,
        )}

        {section(
          'overview',
          <ol className="hc2-steps">
            {quickSteps.map((s) => (
              <li key={s.n} className="hc2-step">
                <span className="hc2-step-num">{s.n}</span>
                <div>
                  <b>{t(s.title)}</b>
                  <div className="hc2-step-desc">{t(s.desc)}</div>
                  {stepAction(s.action)}
                </div>
              </li>
            ))}
          </ol>,
          <button type="button" className="btn-link" onClick={() => raise('nubix:open-guide')}>
            {t('help.entry.guide')} →
          </button>,
        )}

        {section(
          'concept',
          <>
            <div className="hc2-concepts">
              {concepts.map((c) => (
                <div key={c} className="hc2-card">
                  <b>{t(`help.concept.${c}.n`)}</b>
                  <div>{t(`help.concept.${c}.b`)}</div>
                </div>
              ))}
            </div>
            <div className="hc2-chain">{t('help.concept.chain')}</div>
          </>,
        )}

        {section(
          'flow',
          <div className="hc2-flow">
            {flowSteps.map((s) => (
              <div key={s.n} className="hc2-card hc2-flow-step">
                <span className="hc2-step-num">{s.n}</span>
                <b>{t(s.title)}</b>
                <div className="hc2-step-desc">{t(s.desc)}</div>
                {stepAction(s.action)}
              </div>
            ))}
          </div>,
        )}

        {section(
          'modules',
          shownFeatures.length === 0
            ? empty
            : shownFeatures.map((f, i) => (
                <Collapsible key={f.id} title={t(f.title)} open={!searching && i === 0}>
                  <div className="hc2-label">{t('help.mod.usage')}</div>
                  <p>{t(f.usage)}</p>
                  <div className="hc2-label">{t('help.mod.note')}</div>
                  <p>{t(f.note)}</p>
                </Collapsible>
              )),
        )}

        {section(
          'faq',
          shownQuestions.length === 0
            ? empty
            : shownQuestions.map((x) => (
                <Collapsible key={x.id} title={t(x.q)} open={false}>
                  <p>{t(x.a)}</p>
                </Collapsible>
              )),
        )}

        {section(
          'keys',
          <div className="hc2-keys">
            {helpShortcuts.map((k) => (
              <div key={k.label} className="hc2-key-row">
                <span>{t(k.label)}</span>
                <span className="hc2-key-caps">
                  {k.caps.map((cap) => (
                    <kbd key={cap} className="hc2-key">
                      {k.shift ? 'Shift+' : ''}
                      {cap.includes('.') ? t(cap) : cap}
                    </kbd>
                  ))}
                </span>
              </div>
            ))}
          </div>,
        )}

        {section(
          'contact',
          brand.supportEmail ? (
            <button type="button" className="hc2-contact" onClick={() => openLink(`mailto:${brand.supportEmail}`)}>
              <span aria-hidden="true">✉</span>
              <b>{brand.supportEmail}</b>
              <span className="hc2-muted">{t('help.contact.mail')}</span>
            </button>
          ) : (
            <p className="hc2-muted">{t('app.contact.none')}</p>
          ),
        )}

        <footer className="hc2-foot">
          <span>
            {t('app.name')}
            {version ? ` v${version}` : ''} · {versionLine(version, t)}
          </span>
          <span className="hc2-foot-links">
            <button type="button" className="btn-link" onClick={() => raise('nubix:open-agreement', 'terms')}>
              {t('app.agreement.terms')}
            </button>
            <button type="button" className="btn-link" onClick={() => raise('nubix:open-agreement', 'privacy')}>
              {t('app.agreement.privacy')}
            </button>
            <button type="button" className="btn btn-tint" onClick={() => raise('nubix:check-update')}>
              {t('help.ver.check')}
            </button>
            {brand.supportSite && (
              <button type="button" className="btn" onClick={openSupportPage}>
                {t('app.help.docs')}
              </button>
            )}
          </span>
        </footer>
      </div>

      <aside className="hc2-aside">
        <div className="hc2-caption">{t('help.toc.title')}</div>
        {helpSections.map((s) => (
          <button key={s.id} type="button" className={active === s.id ? 'hc2-toc-btn active' : 'hc2-toc-btn'} onClick={() => go(s.id)}>
            {t(s.title)}
          </button>
        ))}
        <hr />
        <div className="hc2-caption">{t('help.toc.quick')}</div>
        <div className="hc2-aside-card">
          {quickEntries.map((q) => (
            <button key={q.id} type="button" className="hc2-aside-entry" onClick={q.run}>
              <span aria-hidden="true">{q.mark}</span>
              <span className="grow">{t(q.title)}</span>
              <span aria-hidden="true">›</span>
            </button>
          ))}
        </div>
      </aside>
    </div>
  );
}
