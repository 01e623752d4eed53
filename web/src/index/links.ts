// Links the user follows out of the page: web pages and mail addresses.
import { appApi } from './appApi';
import { appErrorText } from './appError';
import { pushNotice } from './notices';

/** Opens a link with the system's handler; a link that cannot be opened is said in a notice. */
export function openLink(url: string): void {
  appApi.openUrl(url).catch((e: unknown) => pushNotice(appErrorText(e)));
}
