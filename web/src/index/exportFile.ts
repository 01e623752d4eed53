// The backend's temporary export file: made fresh, written in one piece or appended piece by
// piece, then finished into its folder or dropped. Every export of the page (the document, the
// quick export, the toolbox's image document) writes through here.
import { appApi } from './appApi';
import { writeBytesHttp } from './mediaClient';

/** A fresh temporary export file; answers its path. */
export function openExportFile(): Promise<string> {
  return appApi.docxTempPath();
}

/** Appends bytes to the file at `offset`, the number of bytes written before them. */
export function appendExportFile(temp: string, bytes: Uint8Array, offset: number): Promise<void> {
  return writeBytesHttp(temp, bytes, true, offset);
}

/** Moves the file to `target`; answers the path written (the backend may choose a free name). */
export async function finishExportFile(temp: string, target: string): Promise<string> {
  const written = await appApi.docxFinish(temp, target);
  return typeof written === 'string' && written !== '' ? written : target;
}

/**
 * Drops the file. Its own failure is not reported: the export's failure or cancel is what the
 * user must see, and a file left behind goes with the backend's hourly purge of the folder.
 */
export function abortExportFile(temp: string): Promise<void> {
  return appApi.docxAbort(temp).then(
    () => undefined,
    () => undefined,
  );
}

/** Writes bytes to a fresh export file in one piece and finishes it; drops it on a failure. */
export async function writeExportFile(bytes: Uint8Array, target: string): Promise<string> {
  const temp = await openExportFile();
  try {
    await writeBytesHttp(temp, bytes, false);
    return await finishExportFile(temp, target);
  } catch (e) {
    await abortExportFile(temp);
    throw e;
  }
}
