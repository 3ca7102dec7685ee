// End-to-end tests of the real zelto program: the panel, its page, the
// bridge and the shell's commands.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import {
  ARTIFACTS, WORK, ZELTO, claudeFolder, dataDir, envFor, finish, installFakeBrowser, makeHome, panelWindow, startOpenbox,
  startZelto, test, track, until, waitForPanel, writeClaudeSession,
} from './harness.mjs';
import { decodePng, pixelSummary } from './png.mjs';

const HOME = makeHome('home');
const DATA = dataDir(HOME);
const OPENED = path.join(HOME, 'opened-urls.txt');

function readOpened() {
  try {
    return fs.readFileSync(OPENED, 'utf8');
  } catch {
    return '';
  }
}

// ---- set-up ----

installFakeBrowser(HOME);
// A user who has been here before, with one chat on the machine.
writeClaudeSession(HOME, '11111111-1111-4111-8111-111111111111', 'Sync notes offline with IndexedDB', 30);
const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);
const driver = zelto?.driver;
const invoke = zelto?.invoke;
const waitForPage = zelto?.waitForPage;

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
    const { pageText } = zelto;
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

  await test('a long answer reaches the page whole: a session of 600 KB of prompts loads with every event', async () => {
    // Long enough that the answer goes by name over the page's scheme, not
    // through the command channel.
    const cwd = '/home/you/long-answer';
    const folder = claudeFolder(HOME, cwd);
    const file = path.join(folder, '33333333-3333-4333-8333-333333333333.jsonl');
    const at = new Date(Date.now() - 60000).toISOString();
    const prompt = (i) => `Prompt ${i}: ` + 'déjà vu 🚀 '.repeat(120);
    let text = '';
    for (let i = 0; i < 400; i++) {
      text += JSON.stringify({ type: 'user', cwd, timestamp: at, message: { role: 'user', content: prompt(i) } }) + '\n';
    }
    fs.writeFileSync(file, text);
    try {
      const id = `claude-code|${file}`;
      await until('the catalogue to list the long session', async () =>
        ((await invoke('sessions_list')).value ?? []).some((s) => s.id === id));
      // The page's fetch is watched, to see the answer come over the scheme.
      const r = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const fetched = [];
        const own = window.fetch;
        window.fetch = (url, init) => { fetched.push(String(url)); return own(url, init); };
        window.__ZELTO__.invoke('session_load', arguments[0]).then(
          (value) => { window.fetch = own; done({ ok: true, value, fetched }); },
          (error) => { window.fetch = own; done({ ok: false, error, fetched }); });`, { id, withImages: false });
      assert.equal(r.ok, true, JSON.stringify(r).slice(0, 300));
      const prompts = r.value.events.filter((e) => e.kind === 'user').map((e) => e.text);
      assert.equal(prompts.length, 400);
      assert.equal(prompts[0], prompt(0).trim());
      assert.equal(prompts[399], prompt(399).trim());
      assert.equal(r.fetched.length, 1, JSON.stringify(r.fetched));
      assert.match(r.fetched[0], /^zelto:\/\/app\/reply\/[0-9a-f]{32}$/);
      // Served once: fetched again, the same address finds nothing.
      const again = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        fetch(arguments[0], { cache: 'no-store' }).then((x) => done(x.status), () => done('refused'));`, r.fetched[0]);
      assert.equal(again, 404);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  await test('other commands answer while a long answer travels: a 12 MB detail comes in pieces', async () => {
    const cwd = '/home/you/very-long-answer';
    const folder = claudeFolder(HOME, cwd);
    const file = path.join(folder, '44444444-4444-4444-8444-444444444444.jsonl');
    const at = new Date(Date.now() - 60000).toISOString();
    const lines = [];
    for (let i = 0; i < 8000; i++) {
      const content = `Prompt ${i}: ` + 'a long prompt '.repeat(100);
      lines.push(JSON.stringify({ type: 'user', cwd, timestamp: at, message: { role: 'user', content } }));
    }
    fs.writeFileSync(file, lines.join('\n') + '\n');
    try {
      const id = `claude-code|${file}`;
      await until('the catalogue to list the very long session', async () =>
        ((await invoke('sessions_list')).value ?? []).some((s) => s.id === id));
      // When the first piece is asked for, another command goes out; it must
      // be answered before the last piece has arrived.
      const r = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const order = [];
        let pieces = 0;
        const own = window.fetch;
        window.fetch = (url, init) => {
          pieces += 1;
          if (pieces === 1) {
            window.__ZELTO__.invoke('dock_state', {}).then(() => order.push('dock_state'), () => order.push('dock_state failed'));
          }
          return own(url, init);
        };
        window.__ZELTO__.invoke('session_load', arguments[0]).then(
          (value) => { window.fetch = own; order.push('session_load'); done({ ok: true, users: value.events.filter((e) => e.kind === 'user').length, pieces, order }); },
          (error) => { window.fetch = own; done({ ok: false, error, pieces, order }); });`, { id, withImages: false });
      assert.equal(r.ok, true, JSON.stringify(r).slice(0, 300));
      assert.equal(r.users, 8000);
      assert.ok(r.pieces > 1, JSON.stringify(r));
      assert.deepEqual(r.order, ['dock_state', 'session_load']);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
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
  track(first);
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

finish();
