// Automation and inspection of the panel: a WebDriver attaches only to a
// zelto started with the tests' own switch beside WebKit's inspector
// address. Without the switch the program drops WebKit's inspector
// variables (which a developer may export for other work, and which would
// make WebKit listen on a port anyone who reaches it could inspect the page
// through) before WebKit starts: nothing listens and nothing attaches.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import {
  AUTOMATION_SWITCH, ZELTO, commandOf, envFor, family, finish, freePort, listening, makeHome, namedWindow, startOpenbox, test,
  track, until,
} from './harness.mjs';

await startOpenbox(envFor(makeHome('automation-wm')));

// Starts a WebDriver that attaches to the running program at `inspector`
// and returns the page's bridge type, or the driver's refusal.
async function drive(home, inspector) {
  const port = await freePort();
  // The driver attaches to the running program instead of starting one.
  track(
    spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
      env: envFor(home),
      stdio: ['ignore', 'inherit', 'inherit'],
    }),
  );
  await until('WebKitWebDriver', async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2000) })).ok;
    } catch {
      return false;
    }
  }, 30000);
  try {
    const driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`)), new Capabilities());
    const bridge = await driver.executeScript('return typeof window.__ZELTO__');
    return { attached: true, bridge };
  } catch (error) {
    return { attached: false, error: String(error?.message ?? error) };
  }
}

// Starts zelto itself (not through the driver) with the inspector address,
// then asks a WebDriver to attach to it; returns the page's bridge type, or
// the driver's refusal.
async function attach(args) {
  const home = makeHome(`automation-${args.length}`);
  const inspector = await freePort();
  const zelto = track(
    spawn(ZELTO, args, { env: { ...envFor(home), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` }, stdio: 'ignore' }),
  );
  try {
    await until('the inspector address to listen', () => listening(inspector), 20000);
    // A program that refuses automation never answers the driver (neither
    // its status nor a session come), so the attempt is bounded: nothing
    // within 25 s counts as refused.
    return await Promise.race([
      drive(home, inspector),
      new Promise((resolve) => setTimeout(() => resolve({ attached: false, error: 'no session within 25 s' }), 25000)),
    ]);
  } finally {
    zelto.kill();
  }
}

await test('with the tests’ switch beside it, the same WebDriver attaches', async () => {
  const r = await attach([AUTOMATION_SWITCH]);
  assert.deepEqual(r, { attached: true, bridge: 'object' });
});

const environ = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  } catch {
    return [];
  }
};

await test('with the tests’ switch, an inspector address off the loopback is dropped: nothing listens there', async () => {
  const home = makeHome('automation-any-interface');
  const [inspector, httpPort] = [await freePort(), await freePort()];
  const zelto = track(
    spawn(ZELTO, [AUTOMATION_SWITCH], {
      env: { ...envFor(home), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, WEBKIT_INSPECTOR_HTTP_SERVER: `0.0.0.0:${httpPort}` },
      stdio: 'ignore',
    }),
  );
  try {
    // Up with its web process: an inspector WebKit was told to start would
    // be listening by now.
    await until('the panel with its web process', () =>
      namedWindow('Zelto')?.viewable && family(zelto.pid).some((pid) => /WebKitWebProcess$/.test(commandOf(pid))), 30000);
    for (const pid of family(zelto.pid).slice(1)) {
      const held = environ(pid).filter((v) => /^WEBKIT_INSPECTOR_HTTP/.test(v));
      assert.deepEqual(held, [], `${commandOf(pid)} (${pid}) still has ${held.join(', ')}`);
    }
    assert.equal(await listening(httpPort), false, 'the inspector’s web server listens on every interface');
  } finally {
    zelto.kill();
  }
});

await test('without the switch, the inspector variables are dropped: nothing listens, nothing can be inspected', async () => {
  const home = makeHome('automation-inspector');
  const [inspector, httpPort] = [await freePort(), await freePort()];
  const zelto = track(
    spawn(ZELTO, [], {
      env: { ...envFor(home), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpPort}` },
      stdio: 'ignore',
    }),
  );
  try {
    // Up: the panel is shown and its page runs in a web process, so an
    // inspector WebKit was told to start would be listening by now.
    await until('the panel with its web process', () =>
      namedWindow('Zelto')?.viewable && family(zelto.pid).some((pid) => /WebKitWebProcess$/.test(commandOf(pid))), 30000);
    // The processes it started (its web processes): /proc shows what they
    // were given. (Its own /proc entry keeps the environment it was started
    // with, whatever it removed since; that it removed them shows in what
    // it passed on and in nothing listening.)
    const processes = family(zelto.pid).slice(1);
    assert.ok(processes.length > 0);
    for (const pid of processes) {
      const held = environ(pid).filter((v) => /^WEBKIT_INSPECTOR/.test(v));
      assert.deepEqual(held, [], `${commandOf(pid)} (${pid}) still has ${held.join(', ')}`);
    }
    assert.equal(await listening(inspector), false, 'the inspector server listens');
    assert.equal(await listening(httpPort), false, 'the inspector’s web server listens');
    const r = await Promise.race([
      drive(home, inspector),
      new Promise((resolve) => setTimeout(() => resolve({ attached: false, error: 'no session within 25 s' }), 25000)),
    ]);
    assert.equal(r.attached, false, JSON.stringify(r));
  } finally {
    zelto.kill();
  }
});

finish();
