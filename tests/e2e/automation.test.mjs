// Automation of the panel: a WebDriver attaches only to a zelto started with
// the tests' own switch beside WebKit's inspector address. With the
// debugging variable alone (which a developer may export for other work, and
// which makes WebKit listen on a loopback port any local user can reach) the
// panel refuses to be driven.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { AUTOMATION_SWITCH, ZELTO, envFor, finish, freePort, makeHome, startOpenbox, test, track, until } from './harness.mjs';

await startOpenbox(envFor(makeHome('automation-wm')));

// Whether something listens on the loopback port.
const listening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });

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

await test('with WEBKIT_INSPECTOR_SERVER alone a WebDriver cannot attach to the panel', async () => {
  const r = await attach([]);
  assert.equal(r.attached, false, JSON.stringify(r));
});

finish();
