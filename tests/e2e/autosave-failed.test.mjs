// End-to-end: a failed automatic save is said on Home. A live chat in a
// project with .git is saved once; then the project's .zelto folder cannot
// be written any more (made immutable where the system allows it, read-only
// for a user other than root, else a file put in its place). The chat goes
// on and hits its limit; when the writer's 90 s gap ends its write fails,
// and Home's "Handoff kept saved in …" line gives way to the writer's
// sentence with its reason, the one the status holds. Once the folder takes
// files again, the next change is written and Home says so. The screens are
// kept in tests/e2e/artifacts as autosave-failed-*.png.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { earlierShopChat, envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home');
const PROJECT = path.join(HOME, 'code', 'shop');
const HANDOFF = path.join(PROJECT, '.zelto');
const BRIEF = path.join(HANDOFF, 'HANDOFF.md');
const ID = '72727272-7272-4272-8272-727272727272';
const GAP_MS = 90_000;
// The writer's sentence for each way the folder is blocked.
const FAILED = 'The handoff could not be saved automatically here: ';
const SAID = {
  immutable: `${FAILED}Operation not permitted.`,
  'read-only': `${FAILED}Permission denied.`,
  file: 'The .zelto here is not a plain folder, so no handoff is saved automatically in it.',
};

// An earlier exchange, there before the program starts: the watcher's first
// pass only looks.
const { at, line, assistant, notice, transcript } = earlierShopChat(HOME, PROJECT, ID);

// Whether a new file can be made in `dir`.
function takesFiles(dir) {
  const probe = path.join(dir, 'probe');
  try {
    fs.writeFileSync(probe, '');
    fs.rmSync(probe);
    return true;
  } catch {
    return false;
  }
}

// Stops the hand-off folder taking files, the first way this machine
// allows; answers the way and the undoing of it.
function block() {
  if (spawnSync('chattr', ['+i', HANDOFF]).status === 0) {
    const lift = () => spawnSync('chattr', ['-i', HANDOFF]);
    if (!takesFiles(HANDOFF)) return { way: 'immutable', lift };
    lift();
  }
  fs.chmodSync(HANDOFF, 0o500);
  if (!takesFiles(HANDOFF)) return { way: 'read-only', lift: () => fs.chmodSync(HANDOFF, 0o700) };
  fs.chmodSync(HANDOFF, 0o700);
  // Root without the right to make a folder immutable: a file in its place.
  const aside = `${HANDOFF}-aside`;
  fs.renameSync(HANDOFF, aside);
  fs.writeFileSync(HANDOFF, 'in the way\n');
  return {
    way: 'file',
    lift: () => {
      fs.rmSync(HANDOFF, { force: true });
      fs.renameSync(aside, HANDOFF);
    },
  };
}

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);
let blocked = null;
// The work folder is removed after the file ends: never left immutable.
process.on('exit', () => blocked?.way === 'immutable' && blocked.lift());

if (zelto) {
  const { driver, invoke, waitForPage, screenshot } = zelto;
  await waitForPage();
  await driver.executeScript(`
    window.__saved = [];
    window.__ZELTO__.listen('autosaved', (payload) => window.__saved.push(payload));`);
  const saved = () => driver.executeScript('return window.__saved');
  const started = Date.now();
  const clock = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
  const homeLine = () =>
    driver.executeScript('return [...document.querySelectorAll(".card.hero p.tiny")].map((p) => p.innerText.trim()).join(" | ")');
  const status = async () => {
    const reply = await invoke('autosave_status');
    assert.equal(reply.ok, true, JSON.stringify(reply));
    return reply.value[`claude-code|${transcript}`];
  };
  const step = async (name) => {
    console.log(`[${clock()}] ${name}: status ${JSON.stringify(await status())}; Home: ${JSON.stringify(await homeLine())}`);
    await screenshot(`autosave-failed-${name}`);
  };
  const append = (text) => fs.appendFileSync(transcript, text);
  let firstWrite = 0;

  await test('the first change is saved and Home says so', async () => {
    append(line({ type: 'user', timestamp: at(0), message: { role: 'user', content: 'Add a coupon field to the checkout page.' } }));
    await until('the first "autosaved"', async () => (await saved())[0], 60000);
    firstWrite = (await status()).ts;
    await until('Home to name the saved handoff', async () => (await homeLine()) === 'Handoff kept saved in shop · just now', 15000);
    await step('1-saved');
  });

  await test('the folder takes no more files; the chat goes on and hits its limit', async () => {
    blocked = block();
    console.log(`the hand-off folder is blocked: ${blocked.way}`);
    append(assistant([{ type: 'text', text: 'The coupon field is on the checkout page.' }], 0) +
      line({ type: 'user', timestamp: at(0), message: { role: 'user', content: 'Now check each coupon code against coupons.json.' } }));
    const resetS = Math.floor(Date.now() / 1000) + 3 * 3600;
    append(assistant([{ type: 'text', text: 'Checking the codes now.' }], 0) + notice(`Claude AI usage limit reached|${resetS}`, 0));
    // Within the gap the brief last written is still the one kept.
    assert.ok(Date.now() < firstWrite + GAP_MS);
    assert.equal((await status()).refused, undefined);
  });

  await test('when the gap ends the write fails, and Home says why in place of "kept saved"', async () => {
    const entry = await until('the status to record the failure', async () => {
      const now = await status();
      return now.refused ? now : null;
    }, firstWrite + GAP_MS + 30000 - Date.now());
    assert.equal(entry.refused, SAID[blocked.way]);
    assert.ok(entry.ts >= firstWrite + GAP_MS, `${entry.ts - firstWrite} ms after the first write`);
    await until('Home to say why', async () => (await homeLine()) === entry.refused, 10000).catch(async (error) => {
      await step('2-failed-not-said');
      throw new Error(`${error.message}: Home reads ${JSON.stringify(await homeLine())}`);
    });
    const title = await driver.executeScript('return document.querySelector(".card.hero p.tiny").title');
    assert.equal(title, 'Why no handoff is kept saved in this folder');
    await step('2-failed');
  });

  await test('once the folder takes files again, the next change is written and Home says so', async () => {
    blocked.lift();
    blocked = null;
    const before = (await saved()).length;
    append(line({ type: 'user', timestamp: at(0), message: { role: 'user', content: 'Try the coupon codes again.' } }));
    await until('the next "autosaved" write', async () => {
      const events = await saved();
      return events.length > before && !events.at(-1).refused;
    }, 45000);
    assert.ok(fs.readFileSync(BRIEF, 'utf8').includes('Try the coupon codes again.'));
    await until('Home to say the handoff is kept saved', async () => (await homeLine()) === 'Handoff kept saved in shop · just now', 15000);
    await step('3-saved-again');
  });
}

finish();
