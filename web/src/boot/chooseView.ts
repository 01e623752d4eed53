export type BootView =
  | { kind: 'shell' }
  | { kind: 'viewer'; projectId: string; shotId: number };

/** The viewer window (by query or by label) shows the viewer view; every other window the shell. */
export function chooseView(search: string, readLabel: () => string): BootView {
  const q = new URLSearchParams(search);
  let viewer = q.get('view') === 'viewer';
  if (!viewer) {
    try {
      viewer = readLabel() === 'viewer';
    } catch {
      // No channel, no label: the window shows the shell, as every window but the viewer does.
      viewer = false;
    }
  }
  if (!viewer) return { kind: 'shell' };
  const shot = Number(q.get('shot'));
  return { kind: 'viewer', projectId: q.get('project') ?? '', shotId: Number.isFinite(shot) ? shot : 0 };
}
