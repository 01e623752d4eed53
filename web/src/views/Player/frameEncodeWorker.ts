// The frame-encoding worker of the player's capture (module worker).
import { createFrameEncodeHandler } from './frameEncodeCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createFrameEncodeHandler((reply) => scope.postMessage(reply));
scope.onmessage = (e: MessageEvent) => void handle(e.data);
