// The image-grid DOCX worker (module worker).
import { createDocxWorkerHandler } from './docxStreamWorkerCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createDocxWorkerHandler((msg, transfer) => scope.postMessage(msg, transfer ?? []));
scope.onmessage = (e: MessageEvent) => handle(e.data);
