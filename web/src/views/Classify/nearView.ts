// One IntersectionObserver for many elements of a scrolled box: each element's callback runs
// once, the first time the element comes within the margin of the box's visible part.

export type NearWatcher = {
  /** Calls `onNear` once the element is near; the returned function stops watching it. */
  watch: (el: Element, onNear: () => void) => () => void;
  stop: () => void;
};

/** `root` is read when the first element is watched; without IntersectionObserver every element is near at once. */
export function createNearWatcher(root: () => Element | null, rootMargin: string): NearWatcher {
  let io: IntersectionObserver | null = null;
  const waiting = new Map<Element, () => void>();
  const seen = (entries: IntersectionObserverEntry[]) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const onNear = waiting.get(entry.target);
      waiting.delete(entry.target);
      io?.unobserve(entry.target);
      onNear?.();
    }
  };
  return {
    watch(el, onNear) {
      if (typeof IntersectionObserver === 'undefined') {
        onNear();
        return () => {};
      }
      io ??= new IntersectionObserver(seen, { root: root(), rootMargin });
      waiting.set(el, onNear);
      io.observe(el);
      return () => {
        waiting.delete(el);
        io?.unobserve(el);
      };
    },
    stop() {
      io?.disconnect();
      io = null;
      waiting.clear();
    },
  };
}
