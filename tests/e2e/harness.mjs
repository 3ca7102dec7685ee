// Shared pieces of the end-to-end tests. Each *.test.mjs file runs in its own
// Xvfb display and session bus (run.sh), starts openbox and, when it drives
// the page, WebKitWebDriver, which starts zelto with the file's own HOME.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { inspect } from 'node:util';
import { By, Capabilities, Key, WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

export const ZELTO = process.env.ZELTO_BIN;
// The switch that, beside the driver's inspector address, lets WebDriver
// drive the panel (src/shell/automation.hpp).
export const AUTOMATION_SWITCH = '--allow-automation-for-tests';
export const BUILD = path.dirname(path.dirname(path.dirname(ZELTO ?? '/x/src/shell/zelto')));
// A folder of this test file's own, removed by run.sh when the file ends.
export const WORK = process.env.ZELTO_E2E_WORK;
export const ARTIFACTS = process.env.ZELTO_E2E_ARTIFACTS;
const HERE = path.dirname(new URL(import.meta.url).pathname);

const results = [];
const children = [];

export async function test(name, fn) {
  try {
    await fn();
    results.push(true);
    console.log(`ok   ${name}`);
  } catch (error) {
    results.push(false);
    console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split('\n').slice(0, 6).join('\n     ')}`);
    // An assertion that carries its own message (often a whole brief) says
    // here what it compared, which the message's first lines may not show.
    if (error?.code === 'ERR_ASSERTION' && !error.generatedMessage) {
      console.log(`     compared: ${inspect(error.actual)} ${error.operator} ${inspect(error.expected)}`);
      const at = String(error.stack ?? '').split('\n').find((line) => line.trim().startsWith('at '));
      if (at) console.log(`     ${at.trim()}`);
    }
  }
}

// Records a failure that is not a test of its own (a set-up step).
export function fail(what, error) {
  results.push(false);
  console.log(`FAIL ${what}\n     ${error}`);
}

// Polls `probe` until it returns something truthy, or fails after `ms`.
export async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(100);
  }
}

// A child process that is ended with the test file.
export function track(child) {
  children.push(child);
  return child;
}

export function envFor(home) {
  const env = { ...process.env, HOME: home };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'WEBKIT_INSPECTOR_SERVER']) {
    delete env[key];
  }
  return env;
}

export function dataDir(home) {
  return path.join(home, '.local/share/com.zelto.app');
}

// A home folder for one test file, with our data folder and, unless told
// otherwise, the settings of a user who has been here before.
export function makeHome(name, settings = { onboarded: true }) {
  const home = path.join(WORK, name);
  fs.mkdirSync(home, { recursive: true });
  if (settings) {
    fs.mkdirSync(dataDir(home), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dataDir(home), 'settings.json'), JSON.stringify(settings));
  }
  return home;
}

// A stand-in for the user's web browser and file manager: records each
// address it is given in HOME/opened-urls.txt.
export function installFakeBrowser(home) {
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

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Whether something listens on the loopback port.
export function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The panel's X window as the X server sees it.
export function panelWindow() {
  return namedWindow('Zelto');
}

// The X window of this exact name, as the X server sees it, or null.
export function namedWindow(name) {
  const out = spawnSync('xwininfo', ['-name', name], { encoding: 'utf8' });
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
export async function waitForPanel(expected) {
  let last = null;
  await until('the panel at ' + JSON.stringify(expected), () => {
    last = panelWindow();
    return last?.viewable && Object.entries(expected).every(([k, v]) => last[k] === v);
  }).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  });
}

// The processes of the program started as `pid`: itself and every process
// below it (its web processes among them).
export function family(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    // A thread or process that ended after the listing has no children to read.
    const read = (file) => {
      try {
        return fs.readFileSync(file, 'utf8').trim();
      } catch {
        return '';
      }
    };
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${out[i]}/task`);
    } catch {}
    for (const task of tasks) {
      const children = read(`/proc/${out[i]}/task/${task}/children`);
      if (children) out.push(...children.split(/\s+/).map(Number));
    }
  }
  return out;
}

// The program a process runs, as it was started ('' once it ended).
export function commandOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
}

// What the X screen shows in a rectangle: { width, height, pixels } (RGB),
// read by the X helper client at `helper`.
export function screenRect(helper, x, y, width, height) {
  const out = spawnSync(helper, ['shot', String(x), String(y), String(width), String(height)], { maxBuffer: 64 << 20 });
  if (out.status !== 0) throw new Error(`x_helper shot failed: ${out.stderr}`);
  const header = out.stdout.subarray(0, 32).toString('latin1').match(/^P6\n(\d+) (\d+)\n255\n/);
  return { width: Number(header[1]), height: Number(header[2]), pixels: out.stdout.subarray(header[0].length) };
}

// The share of pixels within a small distance of one colour.
export function shareOf({ width, height, pixels }, [r, g, b]) {
  let near = 0;
  for (let i = 0; i < width * height; i++) {
    const o = i * 3;
    if (Math.abs(pixels[o] - r) + Math.abs(pixels[o + 1] - g) + Math.abs(pixels[o + 2] - b) <= 24) near++;
  }
  return near / (width * height);
}

// The folder Claude Code keeps the transcripts of project `cwd` in, made.
export function claudeFolder(home, cwd) {
  const folder = path.join(home, '.claude/projects', cwd.replace(/[^A-Za-z0-9]/g, '-'));
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// Writes one Claude Code transcript, titled by its summary line, updated
// `minutesAgo` minutes ago. `cwd` is the project folder it names.
export function writeClaudeSession(home, id, title, minutesAgo, cwd = '/home/you/demo') {
  const folder = claudeFolder(home, cwd);
  const at = new Date(Date.now() - minutesAgo * 60000).toISOString();
  const line = (o) => JSON.stringify(o) + '\n';
  const file = path.join(folder, `${id}.jsonl`);
  fs.writeFileSync(
    file,
    line({ type: 'summary', summary: title }) +
      line({ type: 'user', cwd, gitBranch: 'main', timestamp: at,
             message: { role: 'user', content: `Please work on: ${title}. Keep the tests green.` } }) +
      line({ type: 'assistant', timestamp: at,
             message: { id: `msg-${id}`, model: 'claude-sonnet-4-5', content: [{ type: 'text', text: 'On it.' }],
                        usage: { input_tokens: 1200, output_tokens: 300 } } }),
  );
  const when = new Date(Date.now() - minutesAgo * 60000);
  fs.utimesSync(file, when, when);
  return file;
}

// The pieces for writing a Claude Code transcript by hand in `cwd`'s
// folder: `at(m)` is the time m minutes ago, `line(o)` one record with the
// session's fields and a fresh uuid, `assistant(content, m)` one assistant
// turn with its usage, `notice(text, m)` Claude Code's own notice (a
// synthetic message marked as an API error, as it writes a usage limit).
export function claudeWriter(home, cwd, sessionId) {
  const folder = claudeFolder(home, cwd);
  const at = (m) => new Date(Date.now() - m * 60000).toISOString();
  const base = { cwd, gitBranch: 'main', sessionId, version: '2.0.0' };
  let n = 0;
  const line = (o) => JSON.stringify({ ...base, uuid: `u${++n}`, ...o }) + '\n';
  const assistant = (content, m) =>
    line({ type: 'assistant', timestamp: at(m), message: { id: `msg${n}`, role: 'assistant', model: 'claude-sonnet-4-5', content, usage: { input_tokens: 9000, output_tokens: 400 } } });
  const notice = (text, m) =>
    line({ type: 'assistant', isApiErrorMessage: true, timestamp: at(m), message: { id: `msg${n}`, role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text }], usage: { input_tokens: 0, output_tokens: 0 } } });
  return { folder, at, line, assistant, notice };
}

// A Claude Code chat in the git project `cwd` whose first exchange ("Set up
// the shop project.") was written 12 minutes before the program starts, so
// that the watcher's first pass only looks: the writer of claudeWriter, and
// the transcript's path.
export function earlierShopChat(home, cwd, sessionId) {
  fs.mkdirSync(path.join(cwd, '.git'), { recursive: true });
  const writer = claudeWriter(home, cwd, sessionId);
  const transcript = path.join(writer.folder, `${sessionId}.jsonl`);
  fs.writeFileSync(
    transcript,
    writer.line({ type: 'user', timestamp: writer.at(12), message: { role: 'user', content: 'Set up the shop project.' } }) +
      writer.assistant([{ type: 'text', text: 'The project is set up.' }], 12),
  );
  const old = new Date(Date.now() - 12 * 60000);
  fs.utimesSync(transcript, old, old);
  return { ...writer, transcript };
}

// A small C program of this folder (`source`, a path), built with the
// system's compiler into this file's folder as `name` with `libs`: returns
// its path, or null when it does not build (the failure is recorded as
// `what`).
export function buildProgram(name, source, libs, what) {
  const program = path.join(WORK, name);
  fs.mkdirSync(WORK, { recursive: true });
  const built = spawnSync('cc', ['-O1', '-o', program, source, ...libs], { encoding: 'utf8' });
  if (built.status === 0) return program;
  fail(what, built.stderr);
  return null;
}

// The X helper client (x_helper.c): its path, or null.
export function buildXHelper() {
  return buildProgram('x_helper', path.join(HERE, 'x_helper.c'), ['-lX11'], 'building the X helper');
}

// Runs xdotool on `env`'s display and returns what it printed.
export function runXdotool(env, ...args) {
  const r = spawnSync('xdotool', args, { env, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

// The element of this tag whose whole text reads `label`.
export const byText = (tag, label) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(label)}]`);
// The button whose whole text reads `label`.
export const byLabel = (label) => byText('button', label);

// How long a helper program (the window manager, the driver, the silent
// keyring) may take to start: on a loaded machine the first start of a file
// has taken more than 10 s, and a wait that ends sooner costs nothing.
const STARTUP_MS = 60000;

// Starts the window manager on this file's display. One that ends before it
// takes the screen is started again, twice at most, and each such end is
// reported with how it ended and what it printed.
export async function startOpenbox(env) {
  const ends = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    const wm = track(spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] }));
    let printed = '';
    let ended = null;
    wm.stderr.on('data', (chunk) => (printed += chunk));
    wm.on('close', (code, signal) => (ended = signal ?? `status ${code}`));
    const state = await until('openbox', () => {
      if (ended) return 'ended';
      const out = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
      return /window id/.test(out.stdout) && 'ready';
    }, STARTUP_MS);
    if (state === 'ready') return;
    ends.push(`openbox ended (${ended}) before it took the screen: ${printed.trim() || 'it printed nothing'}`);
    console.log(ends.at(-1));
  }
  throw new Error(ends.join('\n'));
}

// Starts zelto through WebKitWebDriver with `env` (its HOME among them) and
// returns the driver with helpers around it, or null when it cannot start
// (the failure is recorded).
export async function startZelto(env, args = []) {
  const port = await freePort();
  const webdriver = track(spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] }));
  await until('WebKitWebDriver', async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
    } catch {
      return false;
    }
  }, STARTUP_MS);
  let driver;
  try {
    const caps = new Capabilities();
    // The driver starts zelto with its inspector address in the environment;
    // automation is allowed only with the tests' own switch beside it.
    caps.set('webkitgtk:browserOptions', { binary: ZELTO, args: [AUTOMATION_SWITCH, ...args] });
    driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`)), caps);
    await driver.manage().setTimeouts({ script: 15000 });
  } catch (error) {
    fail('starting zelto through WebKitWebDriver', error);
    return null;
  }

  return { ...drivePage(driver), webdriver };
}

// Starts zelto itself with `env` (its HOME among them), the tests' switch
// and WebKit's inspector address on loopback, for WebKitWebDrivers that
// attach to it. A WebDriver session ends with the page it drives, so a test
// that ends the page's process starts a new session on the running program:
// `attach()` makes one and returns the page's helpers (as startZelto does).
// Returns { zelto, attach }, zelto the program's process.
export async function startZeltoToAttach(env, args = []) {
  const inspector = await freePort();
  const zelto = track(
    spawn(ZELTO, [AUTOMATION_SWITCH, ...args], {
      env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      stdio: ['ignore', 'inherit', 'inherit'],
    }),
  );
  await until('the inspector address to listen', () => listening(inspector), STARTUP_MS);
  // A driver of its own for each session: a driver keeps a session whose
  // page ended as one of its own, and takes no second one.
  const attach = async () => {
    const port = await freePort();
    track(spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { env, stdio: ['ignore', 'inherit', 'inherit'] }));
    await until('WebKitWebDriver', async () => {
      try {
        return (await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2000) })).ok;
      } catch {
        return false;
      }
    }, STARTUP_MS);
    const driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`)), new Capabilities());
    await driver.manage().setTimeouts({ script: 15000 });
    return drivePage(driver);
  };
  return { zelto, attach };
}

// The helpers of the tests around a WebDriver session on the panel's page.
export function drivePage(driver) {
  // Runs one command through the page's bridge and reports how it settled.
  const invoke = (cmd, cmdArgs = {}) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__ZELTO__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? '(undefined)' : value }),
         (error) => done({ ok: false, type: typeof error, error: error instanceof Error ? 'Error: ' + error.message : error }));`,
      cmd,
      cmdArgs,
    );
  // A loaded machine can take well over ten seconds to start the web
  // process and load the page: the wait is for the page, however long.
  const waitForPage = () =>
    until('the page', () =>
      driver.executeScript('return document.readyState === "complete" && typeof window.__ZELTO__ === "object"'),
    60000);
  const pageText = () => driver.executeScript('return document.body.innerText');
  // Saves a screenshot of the panel's page as tests/e2e/artifacts/NAME.png.
  const screenshot = async (name) => {
    const png = Buffer.from(await driver.takeScreenshot(), 'base64');
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    fs.writeFileSync(path.join(ARTIFACTS, `${name}.png`), png);
    return png;
  };
  // Waits until no animation or transition runs on the page (a sheet that
  // rises, a page that slides in), so that what is read or drawn is final.
  const settled = () =>
    until('the page to stop moving', () =>
      driver.executeScript(
        `return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`,
      ),
    );
  // Clicks what \`find\` returns once a person could: it is shown, enabled,
  // standing still for two looks, and nothing (a toast, a dialog's backdrop)
  // lies over its centre. \`find\` is asked again on every look, so an element
  // that the page drew anew meanwhile is found again.
  const press = async (find, what = 'the element') => {
    let last = '';
    for (let attempt = 0; ; attempt++) {
      const el = await until(`${what} to be free to click (${last || 'not found'})`, async () => {
        let found;
        try {
          found = await find();
          const state = await driver.executeScript(
            `const el = arguments[0];
             if (!el.isConnected) return 'gone';
             el.scrollIntoView({ block: 'center', inline: 'nearest' });
             const r = el.getBoundingClientRect();
             if (r.width === 0 || r.height === 0) return 'not shown';
             if (el.disabled) return 'disabled';
             const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
             if (!top || !(top === el || el.contains(top))) return 'covered by ' + (top ? top.className || top.tagName : 'nothing');
             const moving = document.getAnimations().some((a) => a.playState === 'running' &&
               a.effect?.getTiming().iterations !== Infinity && a.effect.target instanceof Node && a.effect.target.contains(el));
             if (moving) return 'moving';
             const where = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
             const still = el.__zeltoWhere === where;
             el.__zeltoWhere = where;
             return still ? 'ready' : 'moving';`,
            found,
          );
          last = state;
          return state === 'ready' ? found : null;
        } catch (error) {
          if (error?.name === 'StaleElementReferenceError' || error?.name === 'NoSuchElementError') return null;
          throw error;
        }
      }, 15000);
      try {
        await el.click();
        return;
      } catch (error) {
        // Drawn anew or covered between the look and the click: look again.
        const again = ['StaleElementReferenceError', 'ElementClickInterceptedError', 'ElementNotInteractableError'];
        if (attempt >= 4 || !again.includes(error?.name)) throw error;
      }
    }
  };
  // Presses the element of this tag (a button unless told) whose whole text
  // reads `label`.
  const click = (label, tag = 'button') => press(() => driver.findElement(byText(tag, label)), `the ${tag} “${label}”`);
  // Whether anything on the page matches `locator` now.
  const present = async (locator) => (await driver.findElements(locator)).length > 0;
  const sheetOpen = () => present(By.css('.sheet'));
  // Closes the open sheet (a dialog risen from the bottom), if any.
  const closeSheet = async () => {
    if (!(await sheetOpen())) return;
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await until('the sheet to close', async () => !(await sheetOpen()));
  };
  // Goes back to Home from wherever the test before left the page.
  const toHome = async () => {
    await closeSheet();
    await press(() => driver.findElement(By.css('.brand')), 'the Home button');
    await until('Home', async () => !(await present(By.css('.page.handoff'))));
  };
  // Opens the first chat's Hand-off page from Home, with no sheet open,
  // whatever the test before left.
  const openHandoff = async () => {
    await toHome();
    await click('Review the handoff');
    await until('the Hand-off page', () => present(By.css('.page.handoff .part')), 15000);
  };
  // Opens the Continue dialog by the bottom bar's button.
  const openContinue = async () => {
    await click('Continue in another AI');
    await until('the dialog', async () => (await pageText()).includes('Continue in…'), 15000);
    await settled();
  };
  // Home's first usage tile as shown (its head, figure, line and its bar's
  // value, null without a bar) and the card of the chat that needs you (its
  // note and its whole text).
  const homeTile = () =>
    driver.executeScript(`
      const tile = document.querySelector('.limit');
      const card = document.querySelector('section[aria-label="The chat that needs you"]');
      return {
        head: (tile?.querySelector('.hd')?.innerText ?? '').trim(),
        figure: (tile?.querySelector('.big')?.innerText ?? '').trim(),
        line: (tile?.querySelector('.ln')?.innerText ?? '').trim(),
        meter: tile?.querySelector('[role="meter"]')?.getAttribute('aria-valuenow') ?? null,
        note: (card?.querySelector('.note')?.innerText ?? '').trim(),
        card: (card?.innerText ?? '').trim(),
      };`);
  // Docks the panel at the right edge this wide and waits until the page is.
  const setWidth = async (width) => {
    const r = await invoke('dock_set', { side: 'right', width });
    assert.equal(r.ok, true, JSON.stringify(r));
    await until(`the page ${width} px wide`, () => driver.executeScript(`return window.innerWidth === ${width}`), 10000);
    await settled();
  };
  return {
    driver, invoke, waitForPage, pageText, screenshot, press, settled,
    click, present, sheetOpen, closeSheet, toHome, openHandoff, openContinue, setWidth, homeTile,
  };
}

// Ends every child and the process with the file's result.
export function finish() {
  for (const child of children) child.kill();
  const passed = results.filter(Boolean).length;
  const failed = results.length - passed;
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

// A keyring that never answers (tests/llm/silent_keyring.c, built here with
// the system's compiler): it owns org.freedesktop.secrets on this file's
// session bus and takes every call without a reply. Resolves when it owns
// the name; null when it cannot be built or started (the failure is
// recorded).
export async function startSilentKeyring(env) {
  const program = path.join(WORK, 'silent_keyring');
  fs.mkdirSync(WORK, { recursive: true });
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'gio-2.0'], { encoding: 'utf8' });
  const built = flags.status === 0 &&
    spawnSync('cc', ['-O1', '-o', program, path.join(HERE, '../llm/silent_keyring.c'), ...flags.stdout.trim().split(/\s+/)], { encoding: 'utf8' });
  if (!built || built.status !== 0) {
    fail('building the silent keyring', built ? built.stderr : flags.stderr);
    return null;
  }
  const child = track(spawn(program, [], { env, stdio: ['ignore', 'pipe', 'inherit'] }));
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  try {
    await until('the silent keyring to own its name', () => out.includes('ready') || child.exitCode !== null, STARTUP_MS);
  } catch (error) {
    fail('starting the silent keyring', error);
    return null;
  }
  if (child.exitCode !== null) {
    fail('starting the silent keyring', `it ended with ${child.exitCode}`);
    return null;
  }
  return child;
}

// A fake OpenAI-compatible provider on loopback. `reply()` gives the text of
// the assistant's answer (or a promise of it, for an answer that comes
// late), or null for a 503 "The model is overloaded."; each request is kept
// as { url, body }. Resolves once it listens.
export async function startFakeProvider(reply) {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      requests.push({ url: req.url, body });
      const text = await reply();
      if (text === null) {
        res.writeHead(503, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { message: 'The model is overloaded.' } }));
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ id: 'c1', model: 'fake-model', choices: [{ index: 0, message: { role: 'assistant', content: text } }] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, url: `http://127.0.0.1:${server.address().port}/v1`, close: () => server.close() };
}

// Fake agent programs `agents` on a PATH of this file's own, and a terminal
// that writes each argument it is asked to run, one a line, to `log`:
// returns { bin, log, env } with `env` (for `home`) using both.
export function fakeAgents(home, agents) {
  const bin = path.join(WORK, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  for (const agent of agents) fs.writeFileSync(path.join(bin, agent), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const log = path.join(WORK, 'terminal.log');
  fs.writeFileSync(path.join(bin, 'record-terminal'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > '${log}'\n`, { mode: 0o755 });
  const env = { ...envFor(home), PATH: `${bin}:${process.env.PATH}`, ZELTO_TERMINAL: path.join(bin, 'record-terminal') };
  return { bin, log, env };
}

// The packs as stored in `home`'s data folder (none before the first save).
export function storedPacksOf(home) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dataDir(home), 'packs.json'), 'utf8'));
  } catch {
    return [];
  }
}

// What the clipboard of `env`'s display holds as text.
export function clipboardText(env) {
  return spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', env, timeout: 5000 }).stdout;
}

// Puts `text` on the clipboard of `env`'s display, so that a wait for what a
// copy puts there cannot take what an earlier copy left. xclip keeps the
// selection from a child of its own until another program takes it.
export function setClipboardText(env, text) {
  spawnSync('xclip', ['-i', '-selection', 'clipboard'], { input: text, env, timeout: 5000, stdio: ['pipe', 'ignore', 'ignore'] });
}
