// The documents found in an evidence item's output folder, as the generation screens list them:
// the folder's state (none set, listing, empty) or a table of name, time, size, pages, images and
// the screen's own actions.
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import type { GeneratedFile } from '../../index/types';

/** One row of `list_generated_files`. */
export type GeneratedFileInfo = GeneratedFile;

/** A page or image count, "—" when none is known. */
export const countOrDash = (n: number) => (n ? String(n) : '—');

export function GeneratedFilesTable({ outDir, rows, loading, tableClass, hintClass, actionsClass, timeText, sizeText, actions }: {
  outDir: string;
  rows: readonly GeneratedFileInfo[];
  loading: boolean;
  tableClass: string;
  hintClass: string;
  actionsClass?: string;
  timeText: (ms: number) => string;
  sizeText: (bytes: number) => string;
  actions: (file: GeneratedFileInfo) => ReactNode;
}) {
  const { t } = useI18n();
  if (!outDir) return <div className={hintClass}>{t('assemble.files.no.dir')}</div>;
  if (loading) return <div className={hintClass}>{t('app.loading.view')}</div>;
  if (rows.length === 0) return <div className={hintClass}>{t('assemble.files.empty', { dir: outDir })}</div>;
  return (
    <table className={tableClass}>
      <thead>
        <tr>
          <th>{t('assemble.files.col.name')}</th>
          <th>{t('assemble.files.col.time')}</th>
          <th>{t('assemble.files.col.size')}</th>
          <th>{t('assemble.files.col.pages')}</th>
          <th>{t('assemble.files.col.images')}</th>
          <th>{t('assemble.files.col.actions')}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((f) => (
          <tr key={f.path} data-name={f.name}>
            <td title={f.path}>{f.name}</td>
            <td>{timeText(f.modifiedMs)}</td>
            <td>{sizeText(f.size)}</td>
            <td>{countOrDash(f.pageCount)}</td>
            <td>{countOrDash(f.imageCount)}</td>
            <td className={actionsClass}>{actions(f)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
