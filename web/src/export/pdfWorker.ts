// The image-grid PDF worker (module worker).
import { createPdfWorkerHandler } from './pdfWorkerCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createPdfWorkerHandler((msg, transfer) => scope.postMessage(msg, transfer ?? []));
scope.onmessage = (e: MessageEvent) => handle(e.data);
