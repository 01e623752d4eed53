// The section the Settings view is to show. Other views ask for it; the Settings view loads
// lazily and may mount long after the ask, so the ask waits here until the view takes it.
import { raise } from './events';

export const SETTINGS_SECTION_EVENT = 'nubix:settings-section';

let pending: string | null = null;

/** Asks the Settings view for a section: it is shown at once when the view is there, else when it mounts. */
export function requestSettingsSection(section: string): void {
  pending = section;
  raise(SETTINGS_SECTION_EVENT, { section });
}

/** The section asked for and not shown yet; taking it forgets it. */
export function takeSettingsSection(): string | null {
  const section = pending;
  pending = null;
  return section;
}
