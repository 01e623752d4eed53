// The image re-encoding worker (module worker).
import { createReencodeHandler } from './reencodeCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createReencodeHandler((msg, transfer) => scope.postMessage(msg, transfer ?? []));
scope.onmessage = (e: MessageEvent) => handle(e.data);
