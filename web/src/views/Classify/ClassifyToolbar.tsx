// The bar above the shots: search, grid or list, the key-image and annotation filters, the sorts,
// select all and cancel, the grid's card size, and the count of shots shown and selected.
import { useI18n } from '../../i18n';
import { CARD_MAX, CARD_MIN, CARD_STEP, clamp, type ClassifyView, type SortKey, type SortState } from './classifyModel';

export interface ClassifyToolbarProps {
  search: string;
  onSearch: (text: string) => void;
  view: ClassifyView;
  onView: (view: ClassifyView) => void;
  featuredOnly: boolean;
  onFeaturedOnly: () => void;
  annotatedOnly: boolean;
  onAnnotatedOnly: () => void;
  sort: SortState;
  onSort: (key: SortKey) => void;
  shownCount: number;
  selectedCount: number;
  allShownSelected: boolean;
  onSelectAll: () => void;
  onCancelSelection: () => void;
  cardWidth: number;
  onCardWidth: (change: (w: number | null) => number) => void;
}

export function ClassifyToolbar(props: ClassifyToolbarProps) {
  const { search, onSearch, view, onView, featuredOnly, onFeaturedOnly, annotatedOnly, onAnnotatedOnly, sort, onSort } = props;
  const { shownCount, selectedCount, allShownSelected, onSelectAll, onCancelSelection, cardWidth, onCardWidth } = props;
  const { t } = useI18n();
  const sortButton = (key: SortKey) => (
    <button type="button" className={sort.key === key ? 'cls-sort active' : 'cls-sort'} title={t(`cls.sort.${key}.title`)} onClick={() => onSort(key)}>
      {t(`cls.sort.${key}`)}
      {sort.key === key ? (sort.dirs[key] === 'asc' ? ' ↑' : ' ↓') : ''}
    </button>
  );
  return (
    <div className="cls-toolbar">
      <input
        type="search"
        className="cls-search"
        placeholder={t('cls.toolbar.search')}
        aria-label={t('cls.toolbar.search')}
        value={search}
        onChange={(e) => onSearch(e.target.value)}
      />
      <div className="cls-viewswitch">
        <button type="button" className={view === 'grid' ? 'on' : ''} title={t('cls.view.grid')} aria-label={t('cls.view.grid')} aria-pressed={view === 'grid'} onClick={() => onView('grid')}>
          ▦
        </button>
        <button type="button" className={view === 'list' ? 'on' : ''} title={t('cls.view.list')} aria-label={t('cls.view.list')} aria-pressed={view === 'list'} onClick={() => onView('list')}>
          ☰
        </button>
      </div>
      <button type="button" className={featuredOnly ? 'cls-filter on' : 'cls-filter'} title={t('cls.filter.featured.title')} aria-label={t('cls.filter.featured.title')} aria-pressed={featuredOnly} onClick={onFeaturedOnly}>
        ★
      </button>
      <button type="button" className={annotatedOnly ? 'cls-filter on' : 'cls-filter'} title={t('cls.filter.annotated.title')} aria-label={t('cls.filter.annotated.title')} aria-pressed={annotatedOnly} onClick={onAnnotatedOnly}>
        ✎
      </button>
      {sortButton('video')}
      {sortButton('time')}
      <button type="button" className="cls-selall" disabled={shownCount === 0} onClick={onSelectAll}>
        {t(allShownSelected ? 'cls.batch.unselectAll' : 'cls.batch.selectAll')}
      </button>
      <button type="button" className="cls-cancel" title={t('cls.batch.cancel.title')} disabled={selectedCount === 0} onClick={onCancelSelection}>
        {t('cls.batch.cancel')}
      </button>
      {view === 'grid' ? (
        <>
          <button
            type="button"
            title={t('cls.zoom.out')}
            aria-label={t('cls.zoom.out')}
            disabled={cardWidth <= CARD_MIN}
            onClick={() => onCardWidth((w) => clamp((w ?? 180) - CARD_STEP, CARD_MIN, CARD_MAX))}
          >
            −
          </button>
          <button
            type="button"
            title={t('cls.zoom.in')}
            aria-label={t('cls.zoom.in')}
            disabled={cardWidth >= CARD_MAX}
            onClick={() => onCardWidth((w) => clamp((w ?? 180) + CARD_STEP, CARD_MIN, CARD_MAX))}
          >
            +
          </button>
        </>
      ) : null}
      <span className="cls-count">{t('cls.toolbar.count', { total: shownCount, selected: selectedCount })}</span>
    </div>
  );
}
