// The duplicate grouping worker (module worker): the duplicates tab's grouping off the page's thread.
import { createDedupGroupHandler } from './dedupGroupCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createDedupGroupHandler((msg) => scope.postMessage(msg));
scope.onmessage = (e: MessageEvent) => handle(e.data);
