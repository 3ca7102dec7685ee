// End-to-end tests of the real zelto program. run.sh starts this under Xvfb
// and a private session bus; here we start openbox and WebKitWebDriver, which
// starts zelto with a temporary HOME, and drive the panel's page.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { decodePng, pixelSummary } from './png.mjs';

const ZELTO = process.env.ZELTO_BIN;
const WORK = process.env.ZELTO_E2E_WORK;
const ARTIFACTS = process.env.ZELTO_E2E_ARTIFACTS;
const HOME = path.join(WORK, 'home');
const DATA = path.join(HOME, '.local/share/com.zelto.app');
const OPENED = path.join(HOME, 'opened-urls.txt');

const results = [];
const children = [];

async function test(name, fn) {
  try {
    await fn();
    results.push(true);
    console.log(`ok   ${name}`);
  } catch (error) {
    results.push(false);
    console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split('\n').slice(0, 6).join('\n     ')}`);
  }
}

// Polls `probe` until it answers something truthy, or fails after `ms`.
async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(100);
  }
}

function envFor(home) {
  const env = { ...process.env, HOME: home };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'WEBKIT_INSPECTOR_SERVER']) {
    delete env[key];
  }
  return env;
}

// A stand-in for the user's web browser and file manager: records each
// address it is given.
function installFakeBrowser(home) {
  const apps = path.join(home, '.local/share/applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  const script = path.join(home, 'record-url');
  fs.writeFileSync(script, '#!/bin/sh\nprintf "%s\\n" "$1" >> "$HOME/opened-urls.txt"\n', { mode: 0o755 });
  fs.writeFileSync(
    path.join(apps, 'zelto-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n',
  );
  fs.writeFileSync(
    path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=zelto-e2e-browser.desktop\n' +
      'x-scheme-handler/https=zelto-e2e-browser.desktop\ninode/directory=zelto-e2e-browser.desktop\n',
  );
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// The panel's X window as the X server sees it.
function panelWindow() {
  const out = spawnSync('xwininfo', ['-name', 'Zelto'], { encoding: 'utf8' });
  if (out.status !== 0) return null;
  const num = (label) => Number(out.stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    viewable: /Map State:\s+IsViewable/.test(out.stdout),
  };
}

// Waits until the panel is shown with this geometry; names the last one seen
// when it does not come.
async function waitForPanel(expected) {
  let last = null;
  await until('the panel at ' + JSON.stringify(expected), () => {
    last = panelWindow();
    return last?.viewable && Object.entries(expected).every(([k, v]) => last[k] === v);
  }).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  });
}

function readOpened() {
  try {
    return fs.readFileSync(OPENED, 'utf8');
  } catch {
    return '';
  }
}

// Writes one Claude Code transcript, titled by its summary line, updated
// `minutesAgo` minutes ago.
function writeClaudeSession(home, id, title, minutesAgo) {
  const folder = path.join(home, '.claude/projects/-home-you-demo');
  fs.mkdirSync(folder, { recursive: true });
  const at = new Date(Date.now() - minutesAgo * 60000).toISOString();
  const line = (o) => JSON.stringify(o) + '\n';
  const file = path.join(folder, `${id}.jsonl`);
  fs.writeFileSync(
    file,
    line({ type: 'summary', summary: title }) +
      line({ type: 'user', cwd: '/home/you/demo', gitBranch: 'main', timestamp: at,
             message: { role: 'user', content: `Please work on: ${title}. Keep the tests green.` } }) +
      line({ type: 'assistant', timestamp: at,
             message: { id: `msg-${id}`, model: 'claude-sonnet-4-5', content: [{ type: 'text', text: 'On it.' }],
                        usage: { input_tokens: 1200, output_tokens: 300 } } }),
  );
  const when = new Date(Date.now() - minutesAgo * 60000);
  fs.utimesSync(file, when, when);
}

// ---- set-up ----

fs.mkdirSync(HOME, { recursive: true });
installFakeBrowser(HOME);
// A user who has been here before, with one chat on the machine.
fs.mkdirSync(DATA, { recursive: true, mode: 0o700 });
fs.writeFileSync(path.join(DATA, 'settings.json'), JSON.stringify({ onboarded: true }));
writeClaudeSession(HOME, '11111111-1111-4111-8111-111111111111', 'Sync notes offline with IndexedDB', 30);
const env = envFor(HOME);

const openbox = spawn('openbox', [], { env, stdio: 'ignore' });
children.push(openbox);
await until('openbox', () => {
  const out = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
  return /window id/.test(out.stdout);
});

const port = await freePort();
const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
children.push(webdriver);
await until('WebKitWebDriver', async () => {
  try {
    return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
  } catch {
    return false;
  }
});

let driver;
try {
  const caps = new Capabilities();
  caps.set('webkitgtk:browserOptions', { binary: ZELTO, args: [] });
  driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`)), caps);
  await driver.manage().setTimeouts({ script: 15000 });
} catch (error) {
  console.log(`FAIL starting zelto through WebKitWebDriver\n     ${error}`);
  results.push(false);
}

// Runs one command through the page's bridge and reports how it settled.
function invoke(cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__ZELTO__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value: value === undefined ? '(undefined)' : value }),
       (error) => done({ ok: false, type: typeof error, error: error instanceof Error ? 'Error: ' + error.message : error }));`,
    cmd,
    args,
  );
}

async function waitForPage() {
  await until('the page', () =>
    driver.executeScript('return document.readyState === "complete" && typeof window.__ZELTO__ === "object"'),
  );
}

// ---- tests ----

if (driver) {
  await test('the page loads from the packaged scheme, with the bridge', async () => {
    await waitForPage();
    assert.equal(await driver.getCurrentUrl(), 'zelto://app/index.html');
    const shape = await driver.executeScript(
      'const z = window.__ZELTO__; return ["invoke","listen","openDialog","openUrl","shotUrl","__emit"].map((k) => typeof z[k]);',
    );
    assert.deepEqual(shape, Array(6).fill('function'));
    // The page's own scripts ran (the packaged module script is allowed).
    assert.ok(await driver.executeScript('return document.querySelectorAll("#root *").length > 0'));
  });

  await test('the Home page lists the sessions that sessions_list answers; "sessions-changed" refreshes them', async () => {
    const listed = await invoke('sessions_list');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    assert.deepEqual(listed.value.map((s) => s.title), ['Sync notes offline with IndexedDB']);
    const pageText = () => driver.executeScript('return document.body.innerText');
    await until('the Home page to show the chat', async () => (await pageText()).includes('Sync notes offline with IndexedDB'));
    // A new chat appears on the page only when the back end says the
    // sessions changed.
    writeClaudeSession(HOME, '22222222-2222-4222-8222-222222222222', 'Add a pricing page with yearly plans', 1);
    await delay(500);
    assert.ok(!(await pageText()).includes('Add a pricing page'), 'the page does not poll');
    await driver.executeScript('window.__ZELTO__.__emit("sessions-changed")');
    await until('the Home page to show the new chat', async () => (await pageText()).includes('Add a pricing page with yearly plans'));
  });

  await test('the panel is docked at the right edge: 440 wide, 26 from the edge, 10 from top and bottom', async () => {
    await waitForPanel({ x: 1920 - 26 - 440, y: 10, width: 440, height: 1060 });
  });

  await test('the page keeps local storage on its origin, inside the data folder', async () => {
    const value = await driver.executeScript(
      'localStorage.setItem("zelto.e2e", "kept"); return [window.origin, localStorage.getItem("zelto.e2e")];',
    );
    assert.deepEqual(value, ['zelto://app', 'kept']);
    assert.ok(fs.existsSync(path.join(DATA, 'webview')));
  });

  await test('a command round-trips: data_paths answers the temporary HOME', async () => {
    const r = await invoke('data_paths');
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(r.value, { data: DATA, home: HOME, shots: path.join(DATA, 'shots') });
    assert.equal(fs.statSync(DATA).mode & 0o777, 0o700);
  });

  await test('a failing command rejects with the back end’s sentence exactly', async () => {
    const cases = [
      ['store_load', {}, 'invalid args `name` for command `store_load`: command store_load missing required key name'],
      ['Store_load', { name: 'settings' }, 'Command Store_load not found'],
      ['open_folder', { path: path.join(HOME, 'no-such-folder') }, 'That folder no longer exists.'],
      ['dock_set', { side: 'left', width: -1 }, 'invalid args `width` for command `dock_set`: invalid value: integer `-1`, expected u32'],
      ['dock_set', { side: 'left', width: 440.5 }, 'invalid args `width` for command `dock_set`: invalid type: floating point `440.5`, expected u32'],
      ['dock_set', { side: 'left', width: 4294967296 }, 'invalid args `width` for command `dock_set`: invalid value: integer `4294967296`, expected u32'],
      ['dock_set', { side: 'left' }, 'invalid args `width` for command `dock_set`: command dock_set missing required key width'],
    ];
    for (const [cmd, args, sentence] of cases) {
      const r = await invoke(cmd, args);
      assert.deepEqual(r, { ok: false, type: 'string', error: sentence }, cmd);
    }
    // A refused dock_set changed nothing.
    assert.deepEqual((await invoke('dock_state')).value, { side: 'right', width: 440 });
    // 3000000000 is a valid width, clamped.
    assert.deepEqual((await invoke('dock_set', { side: 'right', width: 3000000000 })).value, { side: 'right', width: 720 });
    assert.deepEqual((await invoke('dock_set', { side: 'right', width: 440 })).value, { side: 'right', width: 440 });
  });

  await test('worker commands answer through the main thread, each to its own call', async () => {
    // Three calls at once: two lists and a refused load, which each settle
    // with their own answer (a plain sentence for the refusal, never an
    // Error object).
    const r = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const z = window.__ZELTO__;
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      Promise.all([z.invoke('sessions_list'), z.invoke('session_load', {}), z.invoke('sessions_list')].map(settle))
        .then(done);`);
    const titles = (answer) => answer.value?.map((s) => s.title).sort() ?? answer;
    const seeded = ['Add a pricing page with yearly plans', 'Sync notes offline with IndexedDB'];
    assert.deepEqual(titles(r[0]), seeded);
    assert.deepEqual(r[1], { error: 'invalid args `id` for command `session_load`: command session_load missing required key id' });
    assert.deepEqual(titles(r[2]), seeded);
  });

  await test('an event reaches the page: dock_set emits "dock-changed" and moves the panel left', async () => {
    const r = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      let reply;
      const finish = () => { if (reply && seen.length) { stop(); done({ reply, seen }); } };
      const stop = window.__ZELTO__.listen('dock-changed', (p) => { seen.push(p); finish(); });
      window.__ZELTO__.invoke('dock_set', { side: 'left', width: 500 }).then(
        (r) => { reply = r; finish(); },
        (error) => done({ error }));`);
    assert.deepEqual(r, { reply: { side: 'left', width: 500 }, seen: [{ side: 'left', width: 500 }] });
    await waitForPanel({ x: 26, y: 10, width: 500, height: 1060 });
    const back = await invoke('dock_set', { side: 'right', width: 440 });
    assert.deepEqual(back.value, { side: 'right', width: 440 });
    assert.deepEqual((await invoke('dock_state')).value, { side: 'right', width: 440 });
    await waitForPanel({ x: 1454, y: 10, width: 440, height: 1060 });
  });

  await test('an inline script does not run (content-security policy)', async () => {
    const r = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      const img = document.createElement('img');
      img.setAttribute('onerror', 'window.__handlerRan = true');
      img.src = 'data:,broken';
      document.body.appendChild(img);
      // Both refusals are reported as policy violations; then nothing ran.
      const started = Date.now();
      const check = () => {
        if (violations.length < 2 && Date.now() - started < 5000) return setTimeout(check, 20);
        s.remove();
        img.remove();
        done({ inline: window.__inlineRan === true, handler: window.__handlerRan === true, violations });
      };
      check();`);
    assert.equal(r.inline, false);
    assert.equal(r.handler, false);
    assert.equal(r.violations.length, 2, JSON.stringify(r.violations));
    assert.ok(r.violations.every((d) => d.startsWith('script-src')), JSON.stringify(r.violations));
  });

  await test('navigation to an outside address is refused; a clicked web link opens in the browser', async () => {
    await driver.executeScript('window.location.href = "https://example.invalid/away";');
    await delay(700);
    assert.equal(await driver.getCurrentUrl(), 'zelto://app/index.html');
    assert.equal(readOpened(), '', 'a scripted navigation must not open the browser either');

    await driver.executeScript(`
      const a = document.createElement('a');
      a.id = 'e2e-link'; a.href = 'https://example.invalid/clicked'; a.textContent = 'link';
      a.style = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
      document.body.appendChild(a);`);
    await driver.findElement({ id: 'e2e-link' }).click();
    await until('the browser to get the address', () => readOpened().includes('https://example.invalid/clicked'));
    assert.equal(await driver.getCurrentUrl(), 'zelto://app/index.html');
    await driver.executeScript('document.getElementById("e2e-link").remove()');
  });

  await test('openUrl opens web addresses and refuses others', async () => {
    const ok = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__ZELTO__.openUrl('https://example.invalid/opened').then(() => done('ok'), (e) => done(e));`);
    assert.equal(ok, 'ok');
    await until('the browser to get the address', () => readOpened().includes('https://example.invalid/opened'));
    const refused = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__ZELTO__.openUrl('file:///etc/passwd').then(() => done('opened'), (e) => done(e));`);
    assert.equal(refused, 'Zelto opens only web, mail and phone addresses.');
  });

  await test('clipboard text round-trips', async () => {
    const text = 'Zelto — clipboard ✓ "quoted"';
    assert.deepEqual(await invoke('clipboard_write_text', { text }), { ok: true, value: null });
    assert.deepEqual(await invoke('clipboard_read_text'), { ok: true, value: text });
    assert.deepEqual(await invoke('clipboard_write_text', { text: '' }), { ok: true, value: null });
    assert.deepEqual(await invoke('clipboard_read_text'), { ok: true, value: '' });
  });

  await test('open_folder shows a folder, and for a file only its folder: never the file', async () => {
    // No file manager answers on this bus, so the folder opens with the
    // default handler of folders: the recording stand-in.
    const project = path.join(HOME, 'project dir');
    fs.mkdirSync(project, { recursive: true });
    const script = path.join(project, 'run.sh');
    fs.writeFileSync(script, '#!/bin/sh\ntouch "$HOME/script-ran"\n', { mode: 0o755 });
    // GIO hands a local folder to the handler as a path or a file address.
    const folderUri = 'file://' + encodeURI(project);
    const opens = () => readOpened().split('\n').filter((l) => l === project || l === folderUri).length;
    fs.writeFileSync(OPENED, '');
    assert.deepEqual(await invoke('open_folder', { path: script }), { ok: true, value: null });
    await until('the folder to open', () => opens() === 1);
    assert.deepEqual(await invoke('open_folder', { path: project }), { ok: true, value: null });
    await until('the folder to open again', () => opens() === 2);
    assert.ok(!readOpened().includes('run.sh'), readOpened());
    assert.ok(!fs.existsSync(path.join(HOME, 'script-ran')));
  });

  await test('new windows are refused', async () => {
    const opened = await driver.executeScript('return window.open("zelto://app/index.html") === null');
    assert.equal(opened, true);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });

  let screenshot;
  await test('a screenshot of the panel is saved and is not blank', async () => {
    const png = Buffer.from(await driver.takeScreenshot(), 'base64');
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    fs.writeFileSync(path.join(ARTIFACTS, 'panel.png'), png);
    screenshot = png;
    const summary = pixelSummary(decodePng(png));
    assert.ok(summary.colours > 16 && summary.otherShare > 0.005, JSON.stringify(summary));
  });

  await test('the screenshot scheme serves only PNG files inside the screenshot folder', async () => {
    const shots = path.join(DATA, 'shots');
    fs.mkdirSync(shots, { recursive: true });
    const png = screenshot ?? fs.readFileSync(path.join(ARTIFACTS, 'panel.png'));
    fs.writeFileSync(path.join(shots, 'inside.png'), png);
    fs.writeFileSync(path.join(HOME, 'outside.png'), png);
    fs.writeFileSync(path.join(shots, 'fake.png'), 'not a picture');
    fs.symlinkSync(path.join(HOME, 'outside.png'), path.join(shots, 'link.png'));
    const load = (p) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const img = new Image();
         img.onload = () => done(img.naturalWidth);
         img.onerror = () => done(0);
         img.src = window.__ZELTO__.shotUrl(arguments[0]);`,
        p,
      );
    assert.ok((await load(path.join(shots, 'inside.png'))) > 0, 'a screenshot inside the folder loads');
    assert.equal(await load(path.join(HOME, 'outside.png')), 0, 'a PNG outside the folder');
    assert.equal(await load(path.join(shots, '..', '..', '..', '..', 'outside.png')), 0, 'a climb out of the folder');
    assert.equal(await load(path.join(shots, 'link.png')), 0, 'a link leading out of the folder');
    assert.equal(await load(path.join(shots, 'fake.png')), 0, 'a file that is not a PNG');
  });

  await test('closing hides the panel; a second zelto shows it again', async () => {
    const hidden = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const stop = window.__ZELTO__.listen('panel-hidden', () => { stop(); done(true); });
      window.__ZELTO__.invoke('panel_hide', {});`);
    assert.equal(hidden, true);
    await until('the panel to be hidden', () => panelWindow() && !panelWindow().viewable);
    const second = spawnSync(ZELTO, ['--background'], { env, timeout: 10000 });
    assert.equal(second.status, 0, 'the second launch ends at once');
    await waitForPanel({ x: 1454, y: 10, width: 440, height: 1060 });
  });

  await test('quit_app ends the program', async () => {
    await driver.executeScript("window.__ZELTO__.invoke('quit_app', {}).catch(() => {})").catch(() => {});
    // The lock is free once the program has ended.
    await until('the program to end', () => spawnSync('flock', ['-n', path.join(DATA, 'instance.lock'), 'true']).status === 0);
  });

  await driver.quit().catch(() => {});
}

await test('--background starts without the panel; a second launch shows it, scaled by Xft.dpi', async () => {
  // 144 dpi: a scale of 1.5, so the panel is 660 × 1050 at 1221, 15.
  spawnSync('xprop', ['-root', '-f', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER', 'Xft.dpi:\t144\n']);
  const home = path.join(WORK, 'home-background');
  fs.mkdirSync(home, { recursive: true });
  const benv = envFor(home);
  const first = spawn(ZELTO, ['--background'], { env: benv, stdio: 'ignore' });
  children.push(first);
  const sock = path.join(home, '.local/share/com.zelto.app/instance.sock');
  await until('the program to listen', () => fs.existsSync(sock));
  await delay(1500);
  assert.equal(panelWindow()?.viewable ?? false, false, 'no panel after --background');
  const second = spawnSync(ZELTO, [], { env: benv, timeout: 10000 });
  assert.equal(second.status, 0);
  await waitForPanel({ x: 1221, y: 15, width: 660, height: 1050 });
  assert.equal(first.exitCode, null, 'the first instance keeps running');
  first.kill();
  spawnSync('xprop', ['-root', '-remove', 'RESOURCE_MANAGER']);
});

for (const child of children) child.kill();
webdriver.kill();
const passed = results.filter(Boolean).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
