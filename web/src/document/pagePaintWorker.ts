// A worker that paints the pages of a document PDF off the page's thread: a laid-out page in, its
// JPEG out (buffer transferred). Each page loads its own pictures and lets them go once painted,
// so a worker holds one page's pictures and canvas at a time.
import type { PagePaintReply, PagePaintRequest } from './pdf';
import { renderPageJpeg } from './pagePaint';
import { setDocumentFontLanguage } from './text';

const scope = self as unknown as { onmessage: ((e: MessageEvent<PagePaintRequest>) => void) | null; postMessage(msg: PagePaintReply, transfer?: Transferable[]): void };

scope.onmessage = (e) => {
  const { seq, page, lang } = e.data;
  void (async () => {
    const cache = new Map<string, HTMLImageElement | ImageBitmap | null>();
    try {
      setDocumentFontLanguage(lang);
      const { jpeg, missing } = await renderPageJpeg(page, cache);
      scope.postMessage({ seq, jpeg, missing }, [jpeg.buffer]);
    } catch (err) {
      scope.postMessage({ seq, error: err instanceof Error ? err.message : String(err) });
    } finally {
      for (const img of cache.values()) if (img && 'close' in img) img.close();
    }
  })();
};
