// End-to-end: the automatic brief keeps up with a chat that stops changing.
// A live chat in a project with .git gets three changes 30 s apart, the last
// the usage-limit notice that ends it, then nothing is written any more. The
// brief written for the first change is written again when the writer's
// 90 s gap ends, holding the two later changes, with no further change
// needed; the status and Home's "Handoff kept saved in …" line follow that
// write, and the watcher reads the chat no more while nothing changes. Each
// step's time, brief and screen are logged, the screens kept in
// tests/e2e/artifacts as autosave-last-change-*.png.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ZELTO, earlierShopChat, envFor, finish, makeHome, startOpenbox, startZelto, test, track, until } from './harness.mjs';

const HOME = makeHome('home');
const PROJECT = path.join(HOME, 'code', 'shop');
const BRIEF = path.join(PROJECT, '.zelto', 'HANDOFF.md');
const ID = '71717171-7171-4171-8171-717171717171';
const FIRST = 'Add a coupon field to the checkout page.';
const SECOND = 'Now check each coupon code against coupons.json before applying it.';
const GAP_MS = 90_000;

// An earlier exchange, there before the program starts: the watcher's first
// pass only looks.
const { folder, at, line, assistant, notice, transcript } = earlierShopChat(HOME, PROJECT, ID);

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

// The pid of this test's program: the one running this build with this HOME.
function programPid() {
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== fs.realpathSync(ZELTO)) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${HOME}`)) return Number(pid);
    } catch {
      // a process that ended or is not ours to read
    }
  }
  return null;
}

if (zelto) {
  const { driver, invoke, waitForPage, screenshot } = zelto;
  await waitForPage();
  await driver.executeScript(`
    window.__saved = [];
    window.__changed = [];
    window.__ZELTO__.listen('autosaved', (payload) => window.__saved.push(payload));
    window.__ZELTO__.listen('sessions-changed', () => window.__changed.push(Date.now()));`);
  const saved = () => driver.executeScript('return window.__saved');
  const started = Date.now();
  const clock = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
  const brief = () => (fs.existsSync(BRIEF) ? fs.readFileSync(BRIEF, 'utf8') : '');
  const keptLine = () =>
    driver.executeScript('return [...document.querySelectorAll(".card.hero p.tiny")].map((p) => p.innerText.trim()).join(" | ")');
  // One step of the sequence: its time, what the brief holds and the line on Home, and a screenshot.
  const step = async (name) => {
    const text = brief();
    console.log(`[${clock()}] ${name}: HANDOFF.md ${text ? `${text.length} bytes` : 'absent'}` +
      `, holds the second request: ${text.includes(SECOND)}, the limit: ${text.includes('It hit its usage limit')}` +
      `; Home: ${JSON.stringify(await keptLine())}`);
    await screenshot(`autosave-last-change-${name}`);
  };
  const append = (text) => {
    fs.appendFileSync(transcript, text);
  };
  let firstWrite = 0;

  await test('the first change is saved', async () => {
    append(line({ type: 'user', timestamp: at(0), message: { role: 'user', content: FIRST } }));
    const first = await until('the first "autosaved"', async () => (await saved())[0], 60000);
    assert.equal(first.path, BRIEF);
    // The time of the write, as the writer keeps it: the gap runs from it.
    const status = await invoke('autosave_status');
    assert.equal(status.ok, true, JSON.stringify(status));
    firstWrite = status.value[`claude-code|${transcript}`].ts;
    assert.ok(firstWrite <= first.ts);
    assert.ok(brief().includes(FIRST), brief());
    await until('Home to name the saved handoff', async () => (await keptLine()).startsWith('Handoff kept saved in shop · '), 15000);
    await step('1-first-change');
  });

  await test('two more changes 30 s apart, the last the limit notice, wait on the gap', async () => {
    await until('30 s after the first change', () => Date.now() >= started + 30000, 40000);
    append(assistant([{ type: 'text', text: 'The coupon field is on the checkout page.' }], 0) +
      line({ type: 'user', timestamp: at(0), message: { role: 'user', content: SECOND } }));
    await step('2-second-change');
    await until('60 s after the first change', () => Date.now() >= started + 60000, 40000);
    const resetS = Math.floor(Date.now() / 1000) + 3 * 3600;
    append(assistant([{ type: 'text', text: 'Checking the codes now.' }], 0) + notice(`Claude AI usage limit reached|${resetS}`, 0));
    await step('3-limit-notice');
    // Within the gap nothing more is written.
    assert.ok(Date.now() < firstWrite + GAP_MS);
    assert.equal((await saved()).length, 1);
    assert.ok(!brief().includes(SECOND));
  });

  await test('when the gap ends the brief is written again with everything since, with no further change', async () => {
    const lastChange = fs.statSync(transcript).mtimeMs;
    // Home's line moves on with the clock while the brief waits.
    await until('Home to say the handoff was saved a minute ago', async () =>
      (await keptLine()) === 'Handoff kept saved in shop · 1 min ago', firstWrite + 75000 - Date.now());
    assert.ok(Date.now() < firstWrite + GAP_MS && (await saved()).length === 1);
    await step('3b-waiting-on-the-gap');
    // The watcher wakes for the end of the gap; a slow machine gets some slack.
    await until('the brief to hold the later changes', () => brief().includes(SECOND) && brief().includes('It hit its usage limit'),
      firstWrite + GAP_MS + 20000 - Date.now()).catch(async (error) => {
      await step('4-gap-ended-failed');
      const changed = (await driver.executeScript('return window.__changed')).map((t) => `${((t - started) / 1000).toFixed(1)} s`);
      throw new Error(`${error.message}; "sessions-changed" at ${changed.join(', ')}; "autosaved": ${JSON.stringify(await saved())}`);
    });
    await step('4-gap-ended');
    assert.equal(fs.statSync(transcript).mtimeMs, lastChange, 'the chat changed again: the test tells nothing');
    const events = await until('the second "autosaved"', async () => ((await saved()).length === 2 ? saved() : null), 10000);
    const second = events[1];
    assert.equal(second.path, BRIEF);
    assert.ok(second.ts >= firstWrite + GAP_MS, `${second.ts - firstWrite} ms after the first write`);
    const status = await invoke('autosave_status');
    assert.equal(status.ok, true, JSON.stringify(status));
    const entry = status.value[`claude-code|${transcript}`];
    assert.ok(entry.ts >= firstWrite + GAP_MS && entry.ts <= second.ts, JSON.stringify({ entry, second }));
    assert.match(brief(), /^<!-- zelto:auto -->\n/);
    // Home's line follows the new write: it read "1 min ago" before it.
    await until('Home to say the handoff was just saved', async () => (await keptLine()) === 'Handoff kept saved in shop · just now', 15000);
  });

  await test('while nothing changes, the watcher reads the chat no more', async () => {
    const pid = programPid();
    assert.ok(pid, 'the program is not found');
    const log = path.join(path.dirname(HOME), 'opens.log');
    // Every file the program opens, all threads, until the watcher has
    // looked at the chats' folder three times.
    const tracer = track(spawn('strace', ['-f', '-qq', '-e', 'trace=open,openat,openat2', '-o', log, '-p', String(pid)],
      { stdio: 'ignore' }));
    const opens = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n') : []);
    await until('the watcher to look at the chats\' folder three times', () => opens().filter((l) => l.includes(path.basename(folder)) && !l.includes(ID)).length >= 3, 40000);
    tracer.kill('SIGINT');
    const read = opens().filter((l) => l.includes(transcript));
    assert.deepEqual(read, [], 'the chat was opened while nothing changed');
    assert.equal((await saved()).length, 2);
    await step('5-quiet');
  });
}

finish();
