// The page's bridge to the native side, injected at document start into the top frame of the
// program's own page only. It defines window.__kelvo:
//   invoke(cmd, args) -> Promise of the reply's value, rejected with the error text;
//   listen(event, handler) -> Promise of the unsubscribe function;
// and makes elements carrying data-kelvo-drag move the window (primary button) and zoom it
// (double click). The invoke key below is filled in by the shell for each run.
(() => {
  'use strict';
  const key = __KELVO_INVOKE_KEY__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kelvo;
  if (!channel || window.__kelvo) return;
  // Taken now, before any script of the page runs.
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;

  const errorText = (e) => (e instanceof Error ? e.message : String(e));

  function invoke(cmd, args) {
    let sent;
    try {
      sent = post({ key, cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve(sent).then(
      (text) => {
        const reply = parse(text);
        if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
        return reply.ok;
      },
      (e) => {
        throw errorText(e);
      },
    );
  }

  const listeners = new Map();  // event name -> Map(id -> handler)
  let nextId = 1;

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('listen: handler is not a function');
    return invoke('plugin:event|listen', { event: name }).then(() => {
      const id = nextId++;
      let forEvent = listeners.get(name);
      if (!forEvent) listeners.set(name, (forEvent = new Map()));
      forEvent.set(id, handler);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        forEvent.delete(id);
        invoke('plugin:event|unlisten', { event: name, id }).catch(() => {});
      };
    });
  }

  // Called by the shell for every event it emits to this page.
  function deliver(event, payloadText) {
    const forEvent = listeners.get(event);
    if (!forEvent || forEvent.size === 0) return;
    const payload = parse(payloadText);
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler(payload);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  Object.defineProperty(window, '__kelvo', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  const INTERACTIVE = 'a, button, input, select, textarea, [contenteditable]';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-kelvo-drag]') || e.target.closest(INTERACTIVE)) return;
    e.preventDefault();
    const command = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(command).catch(() => {});
  });
})();
