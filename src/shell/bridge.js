// Injected into the panel's page before any of its own scripts run. Its
// presence tells the page that it runs inside Zelto.
(() => {
  if (window.__ZELTO__) return;
  const channel = window.webkit.messageHandlers.ipc;
  // Every answer is a JSON envelope, so that a failure rejects with the back
  // end's plain sentence and never with an Error object. A long answer (a
  // session's detail) comes as the name it waits under on the page's own
  // scheme, from where it streams in pieces.
  const fetchKept = (name) =>
    fetch('zelto://app/reply/' + encodeURIComponent(name), { cache: 'no-store' }).then(
      (response) => {
        if (!response.ok) throw 'Zelto could not read its own answer.';
        return response.text();
      },
      () => {
        throw 'Zelto could not read its own answer.';
      },
    );
  const send = (message) =>
    channel
      .postMessage(JSON.stringify(message))
      .then((text) => {
        const answer = JSON.parse(text);
        return typeof answer.ref === 'string' ? fetchKept(answer.ref).then((kept) => JSON.parse(kept)) : answer;
      })
      .then((answer) => {
        if (answer.ok) return answer.value;
        throw answer.error;
      });
  const listeners = new Map();
  const bridge = {
    invoke(cmd, args) {
      return send({ kind: 'invoke', cmd: String(cmd), args: args ?? {} });
    },
    listen(event, handler) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    openDialog(opts) {
      return send({ kind: 'dialog', opts: opts ?? {} });
    },
    openUrl(url) {
      return send({ kind: 'url', url: String(url) }).then(() => undefined);
    },
    shotUrl(path) {
      return 'zelto-shot://localhost/' + encodeURIComponent(String(path));
    },
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry.handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__ZELTO__', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
