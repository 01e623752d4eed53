// The left pane: the tag tree (all, untagged, each tag with its count; a tag edited by its pen and
// deleted from its context menu) above the list of videos that narrows the shots shown.
import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { demoBlocked } from '../../index/demoMode';
import type { ShotTagWithCount } from '../../index/tagStore';
import { TagGlyph } from '../shared/TagGlyph';
import { clamp, SPLIT_MAX, SPLIT_MIN, storeValue, VIEW_KEYS, type TreeSelection, type VideoGroup } from './classifyModel';
import { startDrag } from './pointerDrag';

export interface ClassifySideProps {
  tags: readonly ShotTagWithCount[];
  counts: { all: number; untagged: number; perTag: ReadonlyMap<number, number> };
  tree: TreeSelection;
  onTree: (sel: TreeSelection) => void;
  groups: readonly VideoGroup[];
  videoKeys: readonly string[];
  onVideoKeys: (change: (keys: string[]) => string[]) => void;
  sideSplit: number;
  onSideSplit: (split: number) => void;
  demo: boolean;
  onCreateTag: () => void;
  onEditTag: (tag: ShotTagWithCount) => void;
  onAskDeleteTag: (e: ReactMouseEvent, tag: ShotTagWithCount) => void;
}

export function ClassifySide(props: ClassifySideProps) {
  const { tags, counts, tree, onTree, groups, videoKeys, onVideoKeys, sideSplit, onSideSplit, demo, onCreateTag, onEditTag, onAskDeleteTag } = props;
  const { t } = useI18n();
  const leftRef = useRef<HTMLDivElement | null>(null);
  const treeRef = useRef<HTMLDivElement | null>(null);
  const demoClass = demo ? ' demo-off' : '';

  const treeRow = (sel: TreeSelection, label: string, count: number, glyph: ReactNode, extra?: { tag: ShotTagWithCount }) => {
    const active = tree.kind === sel.kind && (sel.kind !== 'tag' || (tree.kind === 'tag' && tree.id === sel.id));
    return (
      <div
        key={sel.kind === 'tag' ? `t${sel.id}` : sel.kind}
        role="button"
        tabIndex={0}
        className={active ? 'cls-tree-row active' : 'cls-tree-row'}
        title={extra ? t('cls.tree.delete.hint') : undefined}
        onClick={() => onTree(sel)}
        onContextMenu={extra ? (e) => onAskDeleteTag(e, extra.tag) : undefined}
      >
        {glyph}
        <span className="name">{label}</span>
        <span className="count">{count}</span>
        {extra ? (
          <button
            type="button"
            className={`cls-tree-edit${demoClass}`}
            title={t('cls.tree.edit')}
            aria-label={t('cls.tree.edit')}
            onClick={(e) => {
              e.stopPropagation();
              if (demoBlocked()) return;
              onEditTag(extra.tag);
            }}
          >
            ✎
          </button>
        ) : null}
      </div>
    );
  };

  return (
    <aside className="cls-side" ref={leftRef}>
      <div className="cls-tree" ref={treeRef} style={{ flexBasis: `${sideSplit * 100}%` }}>
        <div className="cls-tree-head">
          <span>{t('cls.tree.title')}</span>
          <button
            type="button"
            className={`cls-tree-new${demoClass}`}
            aria-disabled={demo || undefined}
            onClick={() => {
              if (demoBlocked()) return;
              onCreateTag();
            }}
          >
            {t('cls.tree.new')}
          </button>
        </div>
        <div className="cls-tree-rows">
          {treeRow({ kind: 'all' }, t('cls.tree.all'), counts.all, <span className="cls-dot all" />)}
          {treeRow({ kind: 'untagged' }, t('cls.tree.untagged'), counts.untagged, <span className="cls-dot hollow" />)}
          {tags.map((tag) =>
            treeRow({ kind: 'tag', id: tag.id }, tag.name, counts.perTag.get(tag.id) ?? 0, <TagGlyph tag={tag} size={12} />, { tag }),
          )}
          {tags.length === 0 ? <div className="cls-tree-empty">{t('cls.tree.empty')}</div> : null}
        </div>
      </div>
      <div
        className="cls-row-split"
        title={t('cls.videos.resize')}
        onPointerDown={(e) => {
          const h0 = treeRef.current?.getBoundingClientRect().height ?? 0;
          const total = leftRef.current?.getBoundingClientRect().height ?? 0;
          let last = sideSplit;
          startDrag(
            e,
            'row-resizing',
            (_dx, dy) => {
              if (total <= 0) return;
              last = clamp((h0 + dy) / total, SPLIT_MIN, SPLIT_MAX);
              onSideSplit(last);
            },
            () => storeValue(VIEW_KEYS.sideSplit, String(last)),
          );
        }}
      />
      <div className="cls-videos">
        <div className="cls-videos-head">
          <span>{t('cls.videos.title')}</span>
          {videoKeys.length > 0 ? (
            <button type="button" onClick={() => onVideoKeys(() => [])}>
              {t('cls.videos.clear')}
            </button>
          ) : null}
        </div>
        {groups.length === 0 ? <div className="cls-videos-empty">{t('cls.videos.empty')}</div> : null}
        {groups.map((g) => {
          const on = videoKeys.includes(g.key);
          return (
            <div
              key={g.key}
              role="button"
              tabIndex={0}
              aria-pressed={on}
              className={on ? 'cls-video-row on' : 'cls-video-row'}
              title={g.name}
              onClick={() => onVideoKeys((keys) => (keys.includes(g.key) ? keys.filter((k) => k !== g.key) : [...keys, g.key]))}
            >
              <span className={on ? 'cls-dot filled' : 'cls-dot hollow'} />
              <span className="name">{g.name}</span>
              <span className="count">{g.count}</span>
            </div>
          );
        })}
      </div>
    </aside>
  );
}
