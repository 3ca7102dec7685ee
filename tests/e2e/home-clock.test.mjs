// End-to-end: Home moves with the clock while no file changes. One chat was
// written well under 3 minutes ago and nothing is written after it: the
// top bar's "1 working", the card's "Working now" and its "… min ago", and
// the usage tile's time left all move on by themselves, from what the page
// already holds: the page asks the back end for the list no more. Each
// step's time and screen are logged, the screens kept in tests/e2e/artifacts
// as home-clock-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { claudeWriter, envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home');
const PROJECT = path.join(HOME, 'code', 'proj');
const ID = '72727272-7272-4272-8272-727272727272';
const TITLE = 'Add paging to the orders table';
const WORKING_MS = 180_000;
// The chat's one exchange, this long before the test starts.
const AGO_MS = 100_000;

fs.mkdirSync(PROJECT, { recursive: true });
const { folder, line, assistant } = claudeWriter(HOME, PROJECT, ID);
const transcript = path.join(folder, `${ID}.jsonl`);
const written = Date.now() - AGO_MS;
const when = new Date(written).toISOString();
fs.writeFileSync(
  transcript,
  line({ type: 'user', timestamp: when, message: { role: 'user', content: TITLE } }) +
    assistant([{ type: 'text', text: 'Adding the paging now.' }], AGO_MS / 60000),
);
fs.utimesSync(transcript, new Date(written), new Date(written));
// The file's time as the system keeps it: nothing may move it from here on.
const stamp = fs.statSync(transcript).mtimeMs;

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto) {
  const { driver, invoke, waitForPage, screenshot, settled } = zelto;
  await waitForPage();
  // Every command the page sends from here on, by name, as the bridge posts it.
  await driver.executeScript(`
    window.__sent = [];
    const ipc = window.webkit.messageHandlers.ipc;
    const post = ipc.postMessage.bind(ipc);
    ipc.postMessage = (text) => {
      try { window.__sent.push(JSON.parse(text).cmd); } catch {}
      return post(text);
    };`);
  const sent = () => driver.executeScript('return window.__sent');
  const read = () =>
    driver.executeScript(`
      const card = document.querySelector('.card.hero');
      return {
        bar: (document.querySelector('.topbar .live')?.innerText ?? '').trim(),
        kicker: (card?.querySelector('.kicker')?.innerText ?? '').trim(),
        meta: (card?.querySelector('.meta')?.innerText ?? '').trim(),
        tile: (document.querySelector('.limit .ln')?.innerText ?? '').trim(),
      };`);
  const clock = () => `${((Date.now() - written) / 1000).toFixed(1)} s after the chat was written`;
  const step = async (name) => {
    await settled();
    const shown = await read();
    console.log(`[${clock()}] ${name}: ${JSON.stringify(shown)}; chat file ${fs.statSync(transcript).mtimeMs === stamp ? 'unchanged' : 'CHANGED'}`);
    await screenshot(`home-clock-${name}`);
    return shown;
  };
  let first;

  await test('the chat is on Home, working, with its usage window', async () => {
    first = await until('the chat on Home', async () => {
      const shown = await read();
      return shown.bar === '1 working' && shown.kicker.toLowerCase() === 'working now' && shown.meta.includes('proj') && shown.tile ? shown : null;
    }, 60000);
    assert.ok(Date.now() < written + WORKING_MS - 5000, 'the page came up too late for the test to tell anything');
    assert.match(first.meta, /^Claude Code · proj · \d+ min ago$/);
    assert.match(first.tile, /^Resets .+ · .+ left$/);
    await step('1-working');
  });

  await test('3 minutes after the change the chat stops working, with no file changing', async () => {
    const shown = await until('the top bar and the card to stop saying working', async () => {
      const s = await read();
      return s.bar === 'Watching' && s.kicker.toLowerCase() === 'your latest chat' ? s : null;
    }, written + WORKING_MS + 15000 - Date.now());
    assert.ok(Date.now() >= written + WORKING_MS);
    assert.equal(fs.statSync(transcript).mtimeMs, stamp);
    assert.match(shown.meta, /^Claude Code · proj · 3 min ago$/);
    await step('2-stopped-working');
  });

  await test('the times shown move on: "… min ago" and the time left', async () => {
    await until('the card and the tile to read a minute on', async () => {
      const s = await read();
      return s.meta === 'Claude Code · proj · 4 min ago' && s.tile !== first.tile ? s : null;
    }, written + 4 * 60000 + 15000 - Date.now());
    await step('3-a-minute-on');
  });

  await test('all of it from what the page held: the list was not asked for again', async () => {
    // The counter sees what the page sends: a command sent now shows in it.
    const status = await invoke('autosave_status');
    assert.equal(status.ok, true, JSON.stringify(status));
    const names = await sent();
    assert.ok(names.includes('autosave_status'), `the counter saw nothing: ${JSON.stringify(names)}`);
    assert.deepEqual(names.filter((n) => n === 'sessions_list' || n === 'usage_limits'), [], JSON.stringify(names));
  });
}

finish();
