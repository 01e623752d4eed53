// The player's playlist: the evidence item's videos with their clips, badges and missing files.
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { appApi } from '../../index/appApi';
import type { ProjectView, VideoView } from '../../index/types';
import { updateFilesMeta } from '../../index/videoOps';
import { isImageSetVideo } from '../../shots/shots';
import { baseName, fileAttrText } from '../../shots/shotHelpers';
import type { VideoFacts } from './videoFacts';

const BATCH = 50;

const clipsOf = (v: VideoView) => (v.files.length > 0 ? v.files : [v.path]);

/** Files of the list that are not on disk, checked in batches; a failed check counts as missing. */
export async function findMissing(files: string[]): Promise<Set<string>> {
  const missing = new Set<string>();
  for (let i = 0; i < files.length; i += BATCH) {
    const batch = files.slice(i, i + BATCH);
    const answers = await Promise.all(batch.map((f) => appApi.fileExists(f).then((x) => x === true, () => false)));
    batch.forEach((f, k) => {
      if (!answers[k]) missing.add(f);
    });
  }
  return missing;
}

export function Playlist({ item, current, facts, onSwitch }: {
  item: ProjectView;
  current: string;
  /** The tab's `video_meta` answers, shared with its frame line. */
  facts: VideoFacts;
  onSwitch: (path: string, force: boolean) => void;
}) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [missing, setMissing] = useState<Set<string>>(new Set());
  const [width, setWidth] = useState(200);
  const dragRef = useRef<{ x: number; w: number } | null>(null);
  const allFiles = item.videos.flatMap(clipsOf).filter((f) => f);
  const filesKey = allFiles.join('\n');

  useEffect(() => {
    let alive = true;
    void findMissing(allFiles).then((m) => alive && setMissing(m));
    return () => {
      alive = false;
    };
    // The scan runs when the set of files changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filesKey]);

  const currentVideo = item.videos.find((v) => v.path === current || v.files.includes(current));

  // Durations the store lacks are probed one file at a time.
  useEffect(() => {
    if (!currentVideo) return;
    let alive = true;
    const todo = clipsOf(currentVideo).filter((f) => {
      const d = currentVideo.filesMeta[f]?.duration;
      return !(typeof d === 'number' && Number.isFinite(d) && d > 0);
    });
    if (todo.length === 0 || isImageSetVideo(currentVideo)) return;
    void (async () => {
      for (const f of todo) {
        if (!alive) return;
        // Without an answer the duration stays unknown.
        const m = await facts.of(f);
        const d = Number(m?.duration);
        if (!m || !(d > 0)) continue;
        const keep = ['creationTime', 'modifiedMs', 'sizeBytes', 'duration', 'bitrate', 'width', 'height', 'codec'];
        const meta: Record<string, unknown> = {};
        for (const k of keep) if (k in m) meta[k] = m[k];
        await updateFilesMeta({ [f]: meta }).catch(() => {});
      }
    })();
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentVideo?.id, JSON.stringify(currentVideo?.filesMeta ?? {})]);

  useEffect(() => {
    if (currentVideo && collapsed.has(currentVideo.id)) {
      setCollapsed((s) => {
        const n = new Set(s);
        n.delete(currentVideo.id);
        return n;
      });
    }
    // Switching to a video shows its clips.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [current]);

  if (!open) {
    return (
      <button type="button" className="playlist-open" onClick={() => setOpen(true)}>
        {t('player.list.expand')}
      </button>
    );
  }

  return (
    <nav className="playlist" style={{ width }} aria-label={t('player.list.title')}>
      <header>
        <strong>{t('player.list.title')}</strong>
        <button type="button" onClick={() => setOpen(false)}>
          {t('player.list.collapse')}
        </button>
      </header>
      {item.videos.length === 0 ? <p className="empty">{t('player.list.empty')}</p> : null}
      <ol>
        {item.videos.map((v, i) => {
          const clips = clipsOf(v);
          const many = clips.length > 1;
          const transcoded = clips.every((c) => v.filesMeta[c]?.transcodedPath);
          const remux = transcoded && clips.every((c) => v.filesMeta[c]?.actualProcessing === 'remux');
          const anyMissing = clips.some((c) => missing.has(c));
          const isCurrent = v === currentVideo;
          const tip = [v.path];
          if (many) {
            tip.push(t('player.list.clips.count', { count: clips.length }));
            for (const c of clips) {
              const d = v.filesMeta[c]?.duration;
              tip.push(`— ${baseName(c)}${typeof d === 'number' && d > 0 ? `（${d.toFixed(1)}s）` : ''}`);
            }
          }
          return (
            <li key={v.id || v.path}>
              <button
                type="button"
                className={isCurrent && !many ? 'row current' : 'row'}
                aria-current={isCurrent && !many ? 'true' : undefined}
                title={tip.join('\n')}
                onClick={() => onSwitch(v.path, !isCurrent)}
              >
                <span className="pos">{i + 1}</span>
                <span className="name">{v.name || baseName(v.path)}</span>
                {transcoded && !isImageSetVideo(v) ? (
                  <span className="badge" title={t(remux ? 'player.list.remux.done' : 'player.list.transcode.done')}>
                    {t(remux ? 'player.list.remux.badge' : 'player.list.transcode.badge')}
                  </span>
                ) : null}
                {anyMissing ? <span className="warn" title={t('player.list.missing')}>⚠</span> : null}
                {v.done ? <span className="done" title={t('player.list.done')}>✓</span> : null}
                {isImageSetVideo(v) ? <span className="tag">{t('player.list.images.tag')}</span> : null}
              </button>
              {many ? (
                <button
                  type="button"
                  className="clips-toggle"
                  title={t(collapsed.has(v.id) ? 'player.list.expand.clips' : 'player.list.collapse.clips')}
                  onClick={() =>
                    setCollapsed((s) => {
                      const n = new Set(s);
                      if (n.has(v.id)) n.delete(v.id);
                      else n.add(v.id);
                      return n;
                    })
                  }
                >
                  {t('player.list.clips', { count: clips.length })}
                </button>
              ) : null}
              {many && !collapsed.has(v.id) ? (
                <ol className="clips">
                  {clips.map((c, k) => (
                    <li key={c}>
                      <button
                        type="button"
                        className={c === current ? 'clip current' : 'clip'}
                        aria-current={c === current ? 'true' : undefined}
                        title={fileAttrText(baseName(c), v.filesMeta[c], t)}
                        onClick={() => onSwitch(c, false)}
                      >
                        <span className="pos">{k + 1}</span>
                        <span className="name">{baseName(c)}</span>
                        {missing.has(c) ? <span className="warn" title={t('player.list.file.missing')}>⚠</span> : null}
                        {v.filesMeta[c]?.transcodedPath ? <span className="badge">{t('player.list.transcoded')}</span> : null}
                      </button>
                    </li>
                  ))}
                </ol>
              ) : null}
            </li>
          );
        })}
      </ol>
      <div
        className="resize"
        title={t('player.list.resize.title')}
        onPointerDown={(e) => {
          dragRef.current = { x: e.clientX, w: width };
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = dragRef.current;
          if (d) setWidth(Math.min(480, Math.max(150, d.w + e.clientX - d.x)));
        }}
        onPointerUp={() => (dragRef.current = null)}
      />
    </nav>
  );
}
