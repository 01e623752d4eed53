// The size a re-encoded image is drawn at, shared by the page's canvas code and the export's
// re-encoding workers (which load nothing else of the page).

/** The image's size with its longer side limited to maxWidth (0: no limit), rounded. */
export function reencodeTargetSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (maxWidth > 0 && longer > maxWidth) {
    const scale = maxWidth / longer;
    return { width: Math.round(width * scale), height: Math.round(height * scale) };
  }
  return { width, height };
}
