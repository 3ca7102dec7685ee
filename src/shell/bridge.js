// Injected into the panel's page before any of its own scripts run. Its
// presence tells the page that it runs inside Zelto.
(() => {
  if (window.__ZELTO__) return;
  const channel = window.webkit.messageHandlers.ipc;
  // Every answer is a JSON envelope, so that a failure rejects with the back
  // end's plain sentence and never with an Error object. A long answer (a
  // session's detail) comes as the name it waits under on the page's own
  // scheme and its length in bytes; each fetch of the name gives the next
  // piece, and the next is asked for only when one has arrived, so that the
  // answers of other commands travel between the pieces.
  const unreadable = 'Zelto could not read its own answer.';
  const fetchPiece = (name) =>
    fetch('zelto://app/reply/' + encodeURIComponent(name), { cache: 'no-store' }).then(
      (response) => {
        if (!response.ok) throw unreadable;
        return response.blob();
      },
      () => {
        throw unreadable;
      },
    );
  const fetchKept = (name, size) => {
    const pieces = [];
    let got = 0;
    const next = () =>
      fetchPiece(name).then((piece) => {
        pieces.push(piece);
        got += piece.size;
        if (got < size && piece.size > 0) return next();
        if (got !== size && typeof size === 'number') throw unreadable;
        return new Blob(pieces).text();
      });
    return next();
  };
  // Each call carries an id of its own, unique to this page: the back end
  // replies to the message itself at once (with the answer when it has it
  // then, else with null) and hands the answer over later by calling
  // __answer with the same id. A reloaded page never takes an answer meant
  // for the page before, whose ids began otherwise.
  const waiting = new Map();
  const page = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('-');
  let calls = 0;
  const post = (message) =>
    new Promise((resolve, reject) => {
      const id = page + '-' + (++calls).toString(36);
      waiting.set(id, resolve);
      channel.postMessage(JSON.stringify({ ...message, id })).then(
        (text) => {
          if (typeof text !== 'string') return;
          waiting.delete(id);
          resolve(text);
        },
        () => {
          waiting.delete(id);
          reject(unreadable);
        },
      );
    });
  const send = (message) =>
    post(message)
      .then((text) => {
        const answer = JSON.parse(text);
        return typeof answer.ref === 'string'
          ? fetchKept(answer.ref, answer.size).then((kept) => JSON.parse(kept))
          : answer;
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
    __answer(id, text) {
      const resolve = waiting.get(id);
      if (!resolve) return;
      waiting.delete(id);
      resolve(text);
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
