// End-to-end: Home follows what the chat files and the clock say, with no
// other file changing to wake it. An older chat whose file is deleted leaves
// Home, and a chat restored with an older file time comes onto it; a chat
// that stopped at its usage limit stops reading as stopped at its reset time,
// and the reminder that it is ready again comes for it. Screenshots of Home
// after the reset at 380 and 440 px go to tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { claudeWriter, envFor, finish, makeHome, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

const HOME = makeHome('home');
const DAY = 24 * 60;
// The newest chat, and two older ones, one of them to be deleted.
const NEWEST = 'Wire the newsletter signup form';
const OLDER = 'Sketch the onboarding emails';
const KEPT = 'Profile the image resizer';
const RESTORED = 'Migrate the settings to TOML';
writeClaudeSession(HOME, '61616161-6161-4161-8161-616161616161', NEWEST, 30, '/home/you/site');
const olderFile = writeClaudeSession(HOME, '62626262-6262-4262-8262-626262626262', OLDER, 2 * DAY, '/home/you/mail');
writeClaudeSession(HOME, '63636363-6363-4363-8363-636363636363', KEPT, 3 * DAY, '/home/you/images');

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto) {
  const { driver, waitForPage, screenshot, setWidth } = zelto;
  await waitForPage();
  // Home's own text, without the toasts over it, and the top bar's.
  const homeText = () => driver.executeScript('return document.querySelector(".page")?.innerText ?? ""');
  const barText = () => driver.executeScript('return document.querySelector(".topbar")?.innerText ?? ""');
  const readHome = async (what, probe, ms) =>
    until(what, async () => probe(await homeText()), ms).catch(async (error) => {
      await screenshot(`home-follows-failed-${what.replace(/\W+/g, '-')}`);
      throw new Error(`${error.message}; Home reads: ${(await homeText()).slice(0, 700)}`);
    });

  await test('the three chats are on Home', async () => {
    await readHome('the three chats', (t) => t.includes(NEWEST) && t.includes(OLDER) && t.includes(KEPT), 60000);
  });

  await test('an older chat whose file is deleted leaves Home', async () => {
    fs.rmSync(olderFile);
    // The watcher passes every 6 s and reports at most once in 15 s.
    await readHome('the deleted chat to leave Home', (t) => !t.includes(OLDER) && t.includes(NEWEST) && t.includes(KEPT), 60000);
  });

  await test('a chat restored with a file time older than the others comes onto Home', async () => {
    const file = writeClaudeSession(HOME, '64646464-6464-4464-8464-646464646464', RESTORED, 5 * DAY, '/home/you/config');
    assert.ok(fs.statSync(file).mtimeMs < Date.now() - 4 * DAY * 60000);
    await readHome('the restored chat on Home', (t) => t.includes(RESTORED) && t.includes(NEWEST), 60000);
  });

  await test('a chat stopped at its usage limit reads as ready again once its reset time has passed, with no file changing', async () => {
    const id = '65656565-6565-4565-8565-656565656565';
    const { folder, at, line, assistant } = claudeWriter(HOME, path.join(HOME, 'code', 'shop'), id);
    // Time enough for the watcher to report the stop before the reset comes.
    const resetS = Math.floor(Date.now() / 1000) + 100;
    const title = 'Fix the rounding of the checkout totals';
    fs.writeFileSync(
      path.join(folder, `${id}.jsonl`),
      line({ type: 'user', timestamp: at(1), message: { role: 'user', content: title } }) +
        assistant([{ type: 'text', text: 'Looking at the totals now.' }], 1) +
        // Claude Code's own notice: a synthetic assistant message, marked as an API error.
        line({ type: 'assistant', isApiErrorMessage: true, timestamp: at(0),
               message: { id: 'msg_syn', role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text: `Claude AI usage limit reached|${resetS}` }],
                          usage: { input_tokens: 0, output_tokens: 0 } } }),
    );
    await readHome('Home to show the chat stopped', (t) => t.includes(title) && /needs you/i.test(t) && t.includes('Zelto will remind you'), 90000);
    assert.match(await barText(), /An AI stopped/);
    assert.ok(Date.now() < resetS * 1000, 'the stop was seen only after its reset time: the test cannot tell anything');

    // Nothing is written from here on: only the clock moves.
    await readHome('Home to say the chat is ready again', (t) =>
      /Ready again/i.test(t) && t.includes(`limit reset at`) && t.includes(title) &&
        !/needs you/i.test(t) && !t.includes('Zelto will remind you') && !/100%\s*used/.test(t) && !t.includes('Back at'),
    resetS * 1000 - Date.now() + 60000);
    assert.ok(Date.now() >= resetS * 1000);
    assert.doesNotMatch(await barText(), /An AI stopped/);
    for (const width of [380, 440]) {
      await setWidth(width);
      await screenshot(`home-after-reset-${width}`);
    }
  });
}

finish();
