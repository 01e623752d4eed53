// The player's dialogs: transcode question, decode failure, black-screen fix, missing file, end of video.
import { Modal } from '../shared/Modal';
import { baseName } from '../../shots/shotHelpers';

export type DialogState =
  | { kind: 'none' }
  | { kind: 'transcode'; file: string }
  | { kind: 'decode'; file: string }
  | { kind: 'blackfix'; file: string }
  | { kind: 'missing'; file: string }
  | { kind: 'end'; file: string; next: boolean };

type Level = 'low' | 'medium' | 'high';

interface Props {
  t: (k: string, p?: Record<string, unknown>) => string;
  state: DialogState;
  demo: boolean;
  level: Level;
  defaultLevel: Level;
  preparing: boolean;
  windows: boolean;
  clipCount: number;
  onLevel: (l: Level) => void;
  onClose: () => void;
  onTranscode: (file: string) => void;
  onConvert: (file: string) => void;
  onBlackFix: (file: string) => void;
  onAllClips: (file: string) => void;
  onDeleteRecord: (file: string) => void;
  onRelocate: () => void;
  onConfirmEnd: (file: string) => void;
}

function Actions({ children }: { children: React.ReactNode }) {
  return <div className="modal-actions">{children}</div>;
}

export function PlayerDialogs(p: Props) {
  const { t, state } = p;
  const cancel = (
    <button type="button" className="dlg-btn" onClick={p.onClose}>
      {t('player.cancel')}
    </button>
  );
  switch (state.kind) {
    case 'none':
      return null;
    case 'transcode':
      return (
        <Modal label={t('player.confirm.title')} onClose={p.onClose}>
          <div className="modal-title">{t('player.confirm.title')}</div>
          <div className="modal-message">{t(p.windows ? 'player.confirm.body' : 'player.confirm.body.mac')}</div>
          <Actions>
            {cancel}
            <button type="button" className="dlg-btn primary" onClick={() => p.onTranscode(state.file)}>
              {t('player.confirm.continue')}
            </button>
          </Actions>
        </Modal>
      );
    case 'decode':
      return (
        <Modal label={t('player.decode.title')} onClose={p.onClose}>
          <div className="modal-title">{t('player.decode.title')}</div>
          <div className="modal-message">{t('player.decode.body')}</div>
          <small>{t('player.decode.tip')}</small>
          <Actions>
            <button type="button" className="dlg-btn" onClick={p.onClose}>
              {t('player.decode.original')}
            </button>
            <button type="button" className="dlg-btn primary" onClick={() => p.onConvert(state.file)}>
              {t('player.decode.convert')}
            </button>
          </Actions>
        </Modal>
      );
    case 'blackfix':
      return (
        <Modal label={t('player.blackfix.title')} onClose={p.onClose}>
          <div className="modal-title">{t('player.blackfix.title')}</div>
          <div className="modal-message">{t('player.blackfix.body')}</div>
          <small>{t('player.blackfix.tip')}</small>
          <label>
            {t('player.blackfix.preset.label')}
            <select value={p.level} onChange={(e) => p.onLevel(e.target.value as Level)}>
              {(['low', 'medium', 'high'] as const).map((l) => (
                <option key={l} value={l}>
                  {t(`settings.transcode.${l}`)}
                  {l === p.defaultLevel ? t('settings.transcode.default.mark') : ''}
                </option>
              ))}
            </select>
          </label>
          <Actions>
            {cancel}
            {p.clipCount > 1 ? (
              <button type="button" className="dlg-btn" onClick={() => p.onAllClips(state.file)}>
                {t('player.blackfix.all.clips')}
              </button>
            ) : null}
            <button type="button" className="dlg-btn primary" disabled={p.preparing} onClick={() => p.onBlackFix(state.file)}>
              {t(p.preparing ? 'player.blackfix.processing' : 'player.blackfix.confirm')}
            </button>
          </Actions>
        </Modal>
      );
    case 'missing':
      return (
        <Modal label={t('player.missing.title')} onClose={p.onClose}>
          <div className="modal-title">{t('player.missing.title')}</div>
          <div className="modal-message">{t('player.missing.body')}</div>
          <code>{baseName(state.file)}</code>
          <small>{t('player.missing.tip')}</small>
          <Actions>
            {cancel}
            <button type="button" className="dlg-btn del-confirm" disabled={p.demo} onClick={() => p.onDeleteRecord(state.file)}>
              {t('player.missing.delete.record')}
            </button>
            <button type="button" className="dlg-btn primary" onClick={p.onRelocate}>
              {t('player.missing.relocate')}
            </button>
          </Actions>
        </Modal>
      );
    case 'end':
      return (
        <Modal label={t('player.end.title')} onClose={p.onClose}>
          <div className="modal-title">{t('player.end.title')}</div>
          <div className="modal-message">
            {t('player.end.question', { name: baseName(state.file) })} {t(state.next ? 'player.end.next' : 'player.end.last')}
          </div>
          <Actions>
            <button type="button" className="dlg-btn" onClick={p.onClose}>
              {t('player.end.skip')}
            </button>
            <button type="button" className="dlg-btn primary" onClick={() => p.onConfirmEnd(state.file)}>
              {t('player.end.confirm')}
            </button>
          </Actions>
        </Modal>
      );
  }
}
