// End-to-end tests of the desktop side: the global hot keys and the pending
// hand-off, the edge tab's window, its clicks and drags, the full-screen
// watcher, and the autostart entry, against the real program under Xvfb
// with openbox.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, Key } from 'selenium-webdriver';
import {
  ZELTO, buildXHelper, dataDir, envFor, finish, makeHome, namedWindow, panelWindow, runXdotool, startOpenbox, startZelto, test, track, until,
} from './harness.mjs';

const HOME = makeHome('shell');
const DATA = dataDir(HOME);
const env = envFor(HOME);
// The tab stored a quarter of the way down its travel.
fs.writeFileSync(path.join(DATA, 'tab.json'), JSON.stringify({ y: 0.25 }));
// Screen 1920 × 1080, no panels: the tab's travel is 1080 − 88.
const TRAVEL = 1080 - 88;

// The helper client, built from its source with the system's compiler.
const HELPER = buildXHelper();

// Starts the helper and returns it with its first line of output.
async function helper(...args) {
  const child = track(spawn(HELPER, args, { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await until(`x_helper ${args.join(' ')}`, () => out.includes('\n'));
  return { child, line: out.split('\n')[0], end: () => child.stdin.end() };
}

const tabWindow = () => namedWindow('Zelto button');

const xdotool = (...args) => runXdotool(env, ...args);
const panelVisible = () => panelWindow()?.viewable === true;

await startOpenbox(env);
// Another program holds Ctrl+Alt+S before Zelto starts.
const holder = await helper('grab', 's');
// A hidden panel is looked at for release 2 s after it hides, not 45 s.
const z = await startZelto(env, ['--background', '--idle-release-ms-for-tests=2000']);

if (z) {
  const { invoke, waitForPage } = z;
  await waitForPage();

  await test('a hot key another program holds is reported failed, the others work', async () => {
    const info = await invoke('shell_info');
    assert.equal(info.ok, true, JSON.stringify(info));
    assert.deepEqual(
      info.value.hotkeys.map((h) => [h.action, h.keys, h.ok]),
      [['zelto', 'Ctrl+Alt+Z', true], ['screenshot', 'Ctrl+Alt+S', false], ['toggle', 'Ctrl+Alt+Space', true]],
    );
    assert.equal(info.value.exe, fs.realpathSync(ZELTO));
    assert.equal(info.value.data, DATA);
  });

  await test('Ctrl+Alt+Z leaves the hand-off action to be taken once', async () => {
    // The page collects pending items itself on every "pending" event: its
    // own take_pending calls are held back here, so that the test's calls
    // see what the back end hands out. A call the test makes is let through.
    await z.driver.executeScript(`
      const channel = window.webkit.messageHandlers.ipc;
      const post = channel.postMessage.bind(channel);
      window.__testTakes = 0;
      window.__pendingEvents = 0;
      window.__ZELTO__.listen('pending', () => window.__pendingEvents++);
      channel.postMessage = (text) => {
        const m = JSON.parse(text);
        if (m.kind !== 'invoke' || m.cmd !== 'take_pending') return post(text);
        if (window.__testTakes > 0) {
          window.__testTakes--;
          return post(text);
        }
        return new Promise(() => {});
      };`);
    const take = async () => {
      await z.driver.executeScript('window.__testTakes++');
      return invoke('take_pending');
    };
    assert.deepEqual((await take()).value, { action: null, shots: [] });
    xdotool('key', 'ctrl+alt+z');
    await until('the "pending" event', () => z.driver.executeScript('return window.__pendingEvents === 1'));
    assert.deepEqual((await take()).value, { action: 'zelto', shots: [] });
    assert.deepEqual((await take()).value, { action: null, shots: [] });
    await until('the panel shown by the hand-off key', panelVisible);
    // Held down for a while (the server repeats the key), it acts once.
    xdotool('keydown', 'ctrl+alt+z');
    await delay(1500);
    xdotool('keyup', 'ctrl+alt+z');
    await until('the second "pending" event', () => z.driver.executeScript('return window.__pendingEvents >= 2'));
    await delay(300);
    assert.equal(await z.driver.executeScript('return window.__pendingEvents'), 2);
    assert.deepEqual((await take()).value, { action: 'zelto', shots: [] });
  });

  await test('Ctrl+Alt+Space hides and shows the panel', async () => {
    await until('the panel', panelVisible);
    xdotool('key', 'ctrl+alt+space');
    await until('the panel hidden', () => !panelVisible());
    xdotool('key', 'ctrl+alt+space');
    await until('the panel shown again', panelVisible);
    // Only the press acts: pressing with NumLock on works the same.
    xdotool('key', 'Num_Lock');
    xdotool('key', 'ctrl+alt+space');
    await until('the panel hidden with NumLock on', () => !panelVisible());
    xdotool('key', 'Num_Lock');
  });

  await test('the edge tab is 20 × 88 at the right edge, at its stored height', async () => {
    const tab = await until('the tab', () => (tabWindow()?.viewable ? tabWindow() : null));
    assert.deepEqual(tab, { x: 1900, y: Math.round(0.25 * TRAVEL), width: 20, height: 88, viewable: true });
    const cls = spawnSync('xprop', ['-name', 'Zelto button', 'WM_CLASS'], { encoding: 'utf8' }).stdout;
    assert.match(cls, /"ZeltoEdgeTab"/);
  });

  // Presses at (x, y), moves by dy in small steps and releases.
  async function pressMoveRelease(x, y, dy) {
    xdotool('mousemove', String(x), String(y));
    await delay(150);
    xdotool('mousedown', '1');
    await delay(150);
    const steps = Math.max(1, Math.ceil(Math.abs(dy) / 40));
    for (let i = 1; i <= steps; i++) {
      xdotool('mousemove', String(x), String(Math.round(y + (dy * i) / steps)));
      await delay(100);
    }
    xdotool('mouseup', '1');
    await delay(150);
  }

  await test('a press moved by 5 pixels is a click: it toggles the panel', async () => {
    const tab = tabWindow();
    const before = panelVisible();
    await pressMoveRelease(tab.x + 10, tab.y + 40, 5);
    await until('the panel toggled by the tab', () => panelVisible() !== before);
    assert.equal(tabWindow().y, tab.y);
    await pressMoveRelease(tab.x + 10, tab.y + 40, -5);
    await until('the panel toggled back', () => panelVisible() === before);
  });

  await test('a longer drag moves the tab and stores its place', async () => {
    const tab = tabWindow();
    const before = panelVisible();
    await pressMoveRelease(tab.x + 10, tab.y + 40, 200);
    const moved = await until('the tab moved', () => (tabWindow().y === tab.y + 200 ? tabWindow() : null));
    assert.equal(moved.x, 1900);
    const stored = JSON.parse(fs.readFileSync(path.join(DATA, 'tab.json'), 'utf8'));
    assert.ok(Math.abs(stored.y - (tab.y + 200) / TRAVEL) < 1e-9, JSON.stringify(stored));
    assert.equal(panelVisible(), before);
    // Dragged far below, it stops at the bottom of the work area.
    await pressMoveRelease(moved.x + 10, moved.y + 40, 1000);
    await until('the tab at the bottom', () => tabWindow().y === TRAVEL);
    await until('the bottom stored', () => JSON.parse(fs.readFileSync(path.join(DATA, 'tab.json'), 'utf8')).y === 1);
    // tab_refresh places it again from what was stored.
    fs.writeFileSync(path.join(DATA, 'tab.json'), JSON.stringify({ y: 0.5 }));
    assert.equal((await invoke('tab_refresh')).ok, true);
    await until('the tab re-placed', () => tabWindow().y === Math.round(0.5 * TRAVEL));
  });

  await test('a full-screen window in front hides the tab; a window one pixel short does not', async () => {
    await until('the tab shown', () => tabWindow()?.viewable);
    const short = await helper('window', '1919', '1080');
    xdotool('windowactivate', '--sync', short.line);
    // Two periods of the watcher: the tab stays.
    await delay(4500);
    assert.equal(tabWindow().viewable, true);
    short.end();
    const full = await helper('window', '1920', '1080');
    xdotool('windowactivate', '--sync', full.line);
    // The watcher looks every 2 s; on a busy machine a look and the tab's
    // redraw can take several periods, so the deadline leaves room for that.
    await until('the tab hidden', () => !tabWindow().viewable, 20000);
    full.end();
    await until('the tab back', () => tabWindow().viewable, 20000);
  });

  // The tray menu as the desktop's notification area sees it: exported on
  // the session bus as a dbusmenu.
  const MENU = '/org/ayatana/NotificationItem/zelto/Menu';
  const gdbus = (dest, method, ...args) =>
    spawnSync('gdbus', ['call', '--session', '--timeout', '3', '--dest', dest, '--object-path', MENU, '--method', method, '--', ...args], {
      env,
      encoding: 'utf8',
    });
  function trayMenu() {
    const names = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames'], { env, encoding: 'utf8' }).stdout;
    for (const [, name] of names.matchAll(/'(:[0-9.]+)'/g)) {
      const layout = gdbus(name, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
      if (layout.status !== 0) continue;
      const items = [...layout.stdout.matchAll(/\((\d+), \{([^}]*)\}/g)]
        .map(([, id, props]) => ({ id, label: props.match(/'label': <'([^']*)'>/)?.[1], type: props.match(/'type': <'([^']*)'>/)?.[1] }))
        .filter((item) => item.label !== undefined || item.type === 'separator');
      return { name, items };
    }
    return null;
  }

  await test('the tray menu: its entries in order, each running its action', async () => {
    const menu = await until('the tray menu on the session bus', trayMenu);
    assert.deepEqual(menu.items.map((i) => i.label ?? `(${i.type})`), [
      'Open Zelto', 'Button on the right', 'Button on the left', 'Capture screenshot  (Ctrl+Alt+S)', '(separator)', 'Quit Zelto',
    ]);
    const click = (label) => {
      const item = menu.items.find((i) => i.label === label);
      const r = gdbus(menu.name, 'com.canonical.dbusmenu.Event', item.id, 'clicked', '<0>', '0');
      assert.equal(r.status, 0, r.stderr);
    };
    click('Button on the left');
    await until('the tab at the left edge', () => tabWindow()?.x === 0);
    await until('the panel at the left edge', async () => (await invoke('dock_state')).value?.side === 'left');
    click('Button on the right');
    await until('the tab back at the right edge', () => tabWindow()?.x === 1900);
    if (panelVisible()) {
      xdotool('key', 'ctrl+alt+space');
      await until('the panel hidden', () => !panelVisible());
    }
    click('Open Zelto');
    await until('the panel opened from the menu', panelVisible);
  });

  await test('autostart and the desktop shortcut name the running program', async () => {
    assert.deepEqual(await invoke('autostart_enabled'), { ok: true, value: false });
    assert.deepEqual(await invoke('set_autostart', { enabled: true }), { ok: true, value: true });
    const entry = fs.readFileSync(path.join(HOME, '.config/autostart/com.zelto.app.desktop'), 'utf8');
    assert.match(entry, new RegExp(`^Exec="${fs.realpathSync(ZELTO).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}" --background$`, 'm'));
    assert.deepEqual(await invoke('set_autostart', { enabled: false }), { ok: true, value: false });
    assert.deepEqual(await invoke('create_desktop_shortcut'), { ok: false, type: 'string', error: 'Could not find the desktop folder.' });
    fs.mkdirSync(path.join(HOME, 'Desktop'));
    assert.deepEqual(await invoke('create_desktop_shortcut'), { ok: true, value: path.join(HOME, 'Desktop/Zelto.desktop') });
    assert.deepEqual(await invoke('desktop_shortcut_exists'), { ok: true, value: true });
  });

  await test('a screenshot asked of the hidden panel, then its idle time: the program lives on and answers', async () => {
    const log = path.join(DATA, 'zelto.log');
    const kept = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '').split('the hidden panel is kept: a test driver is attached').length - 1;
    if (!panelVisible()) {
      xdotool('key', 'ctrl+alt+space');
      await until('the panel shown', panelVisible);
    }
    await z.waitForPage();
    const before = kept();
    await z.driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await until('the panel hidden by Escape', () => !panelVisible());
    // WebKit answers a screenshot of a hidden view only once the view is
    // drawn again; the request waits meanwhile.
    const shot = z.driver.takeScreenshot();
    // The idle time passes with the request waiting: the program looks at
    // the hidden panel and keeps it.
    await until('the idle time to pass', () => kept() > before, 20000);
    assert.equal(spawnSync('flock', ['-n', path.join(DATA, 'instance.lock'), 'true']).status, 1, 'the program still runs');
    xdotool('key', 'ctrl+alt+space');
    await until('the panel shown again', panelVisible);
    const png = Buffer.from(await shot, 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    const info = await invoke('shell_info');
    assert.equal(info.ok, true, JSON.stringify(info));
  });
}

holder.end();
finish();
