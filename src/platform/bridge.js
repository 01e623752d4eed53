// The page-side half of the command channel: window.__QUILLMARK__ {invoke, listen, windowLabel},
// installed before any page script runs. The program sends pieces of this file, each from the
// line after its "//@ name" line up to the next such line: a transport's head (its @KEY@,
// @LABEL@ and @BASE@ filled in with JSON strings), the common part, the transport's tail.
// Nothing above the first piece is sent.
//@ desktop-head
(function () {
  'use strict';
  if (window.__QUILLMARK__) return;
  const KEY = @KEY@;
  const LABEL = @LABEL@;
//@ headless-head
(function () {
  'use strict';
  if (window.__QUILLMARK__) return;
  const BASE = @BASE@;
//@ common

  const listeners = new Map();
  // Answers how many handlers heard the event, so that the host knows whether anyone listens.
  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return 0;
    const handlers = Array.from(set);
    for (const h of handlers) {
      try { h(payload); } catch (e) { setTimeout(() => { throw e; }); }
    }
    return handlers.length;
  }
  function addListener(event, handler, subscribe) {
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); subscribe(event); }
    set.add(handler);
    return Promise.resolve(() => { set.delete(handler); });
  }
  function installDialogs(invoke) {
    window.alert = (message) => { invoke('plugin:dialog|message', { message: String(message) }).catch(() => {}); };
    window.confirm = (message) => invoke('plugin:dialog|confirm', { message: String(message) });
  }
//@ desktop-tail

  const post = window.webkit.messageHandlers.ipc;
  let seq = 0;
  const pending = new Map();
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = ++seq;
      pending.set(id, { resolve, reject });
      post.postMessage(JSON.stringify({ key: KEY, id, cmd: String(cmd), args: args === undefined ? {} : args }));
    });
  }
  Object.defineProperty(window, '__QUILLMARK_HOST__', {
    value: Object.freeze({
      reply(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        ok ? p.resolve(value) : p.reject(value);
      },
      event(name, payload) { return deliver(name, payload); },
    }),
  });
  Object.defineProperty(window, '__QUILLMARK__', {
    value: Object.freeze({
      invoke,
      listen: (event, handler) => addListener(String(event), handler, () => {}),
      windowLabel: LABEL,
    }),
  });
  installDialogs(invoke);
})();
//@ headless-tail

  const LABEL = new URLSearchParams(location.search).get('view') === 'viewer' ? 'viewer' : 'main';
  function invoke(cmd, args) {
    const body = JSON.stringify(args === undefined ? {} : args);
    // keepalive lets saves sent while the page unloads arrive; it caps bodies at 64 KiB.
    return fetch(BASE + '/ipc/' + encodeURIComponent(String(cmd)), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Window': LABEL },
      body,
      keepalive: body.length < 60000,
    }).then((r) => r.json()).then((j) => ('ok' in j ? j.ok : Promise.reject(j.error)));
  }
  let source = null;
  function subscribe(event) {
    if (!source) source = new EventSource(BASE + '/events');
    source.addEventListener(event, (e) => {
      let payload = null;
      try { payload = JSON.parse(e.data); } catch (_) {}
      deliver(event, payload);
    });
  }
  Object.defineProperty(window, '__QUILLMARK__', {
    value: Object.freeze({
      invoke,
      listen: (event, handler) => addListener(String(event), handler, subscribe),
      windowLabel: LABEL,
    }),
  });
  installDialogs(invoke);
})();
