// End-to-end: the activity recorder of the real program. With a window of
// another program in front, what that window shows and what another program
// copies reach the page as "activity" events, `activity_recent` and the
// Activity page; a copied secret shows only as the hidden text; a copy made
// while Zelto's own panel is in front is never read.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import { buildXHelper, envFor, finish, makeHome, runXdotool, startOpenbox, startZelto, test, track, until } from './harness.mjs';

const HOME = makeHome('activity');
const env = envFor(HOME);
const HIDDEN = '[hidden — looked like a password or key]';
const TITLE = 'Quarterly report.odt — Writer';
const COPIED = 'Meet at the north door at ten';
const SECRET = 'password: Tr0ub4dor-staging-42';
const OWN_COPY = 'copied while the panel was in front';

// The helper client, built from its source with the system's compiler.
const HELPER = buildXHelper();
const xdotool = (...args) => runXdotool(env, ...args);

// Another program takes the clipboard with `text` and serves it until the
// test ends (or the next copy takes the clipboard over).
function copy(text) {
  const xclip = track(spawn('xclip', ['-selection', 'clipboard'], { env, stdio: ['pipe', 'ignore', 'ignore'] }));
  xclip.stdin.end(text);
}

await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto && HELPER) {
  const { driver, invoke, waitForPage, pageText, screenshot, press, settled } = zelto;
  await waitForPage();
  await driver.executeScript(`
    window.__activity = [];
    window.__ZELTO__.listen('activity', (item) => window.__activity.push({ ...item, keys: Object.keys(item) }));`);
  const events = () => driver.executeScript('return window.__activity');
  const recent = async () => {
    const r = await invoke('activity_recent', { limit: 50 });
    assert.equal(r.ok, true, JSON.stringify(r));
    return r.value;
  };
  const clipboardEntries = async () => (await recent()).filter((i) => i.kind === 'clipboard');

  // The test's own program in front, titled like a document.
  const child = track(spawn(HELPER, ['window', '900', '600', TITLE], { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await until('the helper window', () => out.includes('\n'));
  const helperWindow = out.split('\n')[0];
  const panelWindow = xdotool('search', '--onlyvisible', '--name', '^Zelto$').split('\n')[0];

  await test('the window in front is recorded and announced', async () => {
    xdotool('windowactivate', '--sync', helperWindow);
    const item = await until('a "window" event', async () =>
      (await events()).find((i) => i.kind === 'window' && i.title === TITLE), 15000);
    assert.equal(item.app, 'x_helper');
    // Key order as the page received it (WebDriver's own transport may reorder).
    assert.deepEqual(item.keys, ['id', 'ts', 'kind', 'app', 'title', 'text', 'dur']);
    assert.ok((await recent()).some((i) => i.id === item.id && i.kind === 'window'));
  });

  await test('a text another program copies is recorded with the window in front', async () => {
    copy(COPIED);
    const item = await until('a "clipboard" event', async () =>
      (await events()).find((i) => i.kind === 'clipboard' && i.text === COPIED), 15000);
    assert.equal(item.app, 'x_helper');
    assert.equal(item.title, TITLE);
    assert.equal(item.dur, 0);
    const { keys, ...fields } = item;
    const listed = (await clipboardEntries()).find((i) => i.id === item.id);
    assert.deepEqual(listed, fields);
  });

  await test('a copied secret is recorded only as the hidden text', async () => {
    copy(SECRET);
    const item = await until('the hidden entry', async () =>
      (await events()).find((i) => i.kind === 'clipboard' && i.text === HIDDEN), 15000);
    assert.equal(item.app, 'x_helper');
    const all = JSON.stringify(await recent()) + JSON.stringify(await events());
    assert.ok(!all.includes('Tr0ub4dor'), all);
  });

  await test('a copy made while the panel is in front is never read, not even later', async () => {
    xdotool('windowactivate', '--sync', panelWindow);
    await delay(1500);
    copy(OWN_COPY);
    // Two passes with the panel in front, then two with the other window.
    await delay(2600);
    xdotool('windowactivate', '--sync', helperWindow);
    await delay(2600);
    const entries = await clipboardEntries();
    assert.deepEqual(entries.map((i) => i.text), [COPIED, HIDDEN], JSON.stringify(await recent()));
    // A copy after that is read again.
    copy(COPIED + ' again');
    await until('the next copy', async () => (await clipboardEntries()).some((i) => i.text === COPIED + ' again'), 15000);
  });

  await test('the Activity page shows the copies, the secret hidden', async () => {
    await press(() => driver.findElement(By.css('[aria-label="More"]')), 'the menu button');
    await press(() => driver.findElement(By.xpath('//button[normalize-space(.)="Activity"]')), 'the Activity entry');
    const shown = await until('the entries', async () => {
      const t = await pageText();
      return t.includes(COPIED) && t.includes(HIDDEN) ? t : null;
    }, 10000);
    assert.ok(!shown.includes('Tr0ub4dor'));
    assert.ok(!shown.includes(OWN_COPY));
    // The page animates in after the switch: a picture taken at once is blank.
    await settled();
    await screenshot('activity-recorded');
  });

  await test('the history on disk is private and holds no secret', async () => {
    // Saved on quitting (the recorder also saves every 30 s). The program
    // ends without answering, so the driver's call may fail.
    await driver.executeScript('window.__ZELTO__.invoke("quit_app").catch(() => {})').catch(() => {});
    const file = path.join(HOME, '.local/share/com.zelto.app/activity.json');
    await until('the saved history', () => fs.existsSync(file), 10000);
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    const saved = fs.readFileSync(file, 'utf8');
    const items = JSON.parse(saved);
    assert.ok(items.some((i) => i.kind === 'clipboard' && i.text === COPIED), saved);
    assert.ok(items.some((i) => i.kind === 'clipboard' && i.text === HIDDEN), saved);
    assert.ok(!saved.includes('Tr0ub4dor'));
  });
}

finish();
