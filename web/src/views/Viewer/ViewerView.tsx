/** The viewer window's view of one shot. */
export default function ViewerView({ projectId, shotId }: { projectId: string; shotId: number }) {
  return <div className="sv-root" data-project={projectId} data-shot={shotId} />;
}
