// End-to-end tests of the Continue dialog and bar as chats go on: a tool at
// its usage limit other than the chat's own is never the one offered first
// (both ways round), a name the user gave survives the run's polish, and a
// chat opened again from Home opens its polished pack. Screenshots at 380
// and 440 px go to tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  WORK, byLabel, claudeWriter, clipboardText, fakeAgents, finish, makeHome, startFakeProvider, startOpenbox, startZelto,
  storedPacksOf, test, until,
} from './harness.mjs';

// ---- a fake OpenAI-compatible provider on loopback ----

const GOAL = 'Rate-limit the login endpoint of the billing API.';
const brief = {
  title: 'Rate limiting for the billing API',
  goal: GOAL,
  state: 'The limiter is written; the tests are not.',
  done: ['Token bucket limiter'],
  next: ['Write the limiter tests'],
  rules: ['Keep the public API unchanged'],
};
const provider = await startFakeProvider(() => 'Here is the handoff:\n```json\n' + JSON.stringify(brief) + '\n```');
const { requests, url: AI_URL } = provider;

// ---- a home: a Claude Code chat in rust-cli, a Codex chat stopped at its limit ----

const HOME = makeHome('home', {
  onboarded: true,
  favorite: 'codex',
  ai: { provider: 'custom', models: { custom: 'fake-model' }, baseUrls: { custom: AI_URL } },
});
const PROJECT = path.join(WORK, 'rust-cli');
const API = path.join(WORK, 'payments-api');
for (const p of [PROJECT, API]) {
  fs.mkdirSync(p, { recursive: true });
  fs.writeFileSync(path.join(p, 'README.md'), '# Project\n');
}
const TITLE = 'Add rate limiting to the login endpoint for the billing API and merge it into the release branch';
// How its row is found: the reader cuts a long title at a word.
const ROW = 'Add rate limiting to the login endpoint';
const claude = claudeWriter(HOME, PROJECT, 'e2e-rust');
const CHAT = path.join(claude.folder, 'e2e-rust.jsonl');
fs.writeFileSync(
  CHAT,
  claude.line({ type: 'summary', summary: TITLE }) +
    claude.line({ type: 'user', timestamp: claude.at(42), message: { role: 'user', content: 'Add rate limiting to the login endpoint of the billing API.' } }) +
    claude.assistant([{ type: 'text', text: 'I added a token bucket limiter.' }], 40),
);
{
  const when = new Date(Date.now() - 40 * 60000);
  fs.utimesSync(CHAT, when, when);
}

// Older chats than the scan keeps: Settings says it reads the newest of them.
{
  const old = claudeWriter(HOME, path.join(WORK, 'old-notes'), 'e2e-old');
  const when = new Date(Date.now() - 3 * 86400000);
  for (let i = 0; i < 90; i++) {
    const file = path.join(old.folder, `old-${i}.jsonl`);
    fs.writeFileSync(file, old.line({ type: 'user', timestamp: when.toISOString(), message: { role: 'user', content: `Old note number ${i}, kept for the record.` } }) +
      old.assistant([{ type: 'text', text: 'Noted.' }], 3 * 1440));
    fs.utimesSync(file, when, when);
  }
}

const HOUR = 3600000;
const codexReset = Math.floor((Date.now() + 2 * HOUR) / 1000);
{
  const at = new Date(Date.now() - 10 * 60000);
  const day = path.join(HOME, '.codex/sessions', String(at.getFullYear()), String(at.getMonth() + 1).padStart(2, '0'), String(at.getDate()).padStart(2, '0'));
  fs.mkdirSync(day, { recursive: true });
  const ts = at.toISOString();
  const rec = (type, payload) => JSON.stringify({ timestamp: ts, type, payload }) + '\n';
  fs.writeFileSync(
    path.join(day, `rollout-${ts.slice(0, 19).replace(/:/g, '-')}-e2e-codex.jsonl`),
    rec('session_meta', { id: 'e2e-codex', timestamp: ts, cwd: API, originator: 'codex_cli_rs', cli_version: '0.40.0' }) +
      rec('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'Move the payments API to the new gateway.' }] }) +
      rec('response_item', { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Moving the handlers now.' }] }) +
      rec('event_msg', {
        type: 'token_count',
        info: null,
        rate_limits: { primary: { used_percent: 100, window_minutes: 300, resets_at: codexReset }, rate_limit_reached_type: 'primary' },
      }),
  );
}

// Fake agents on PATH and a terminal that records what it is asked to run.
const { bin: BIN, env } = fakeAgents(HOME, ['claude', 'codex']);

await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, sheetOpen, closeSheet, toHome, setWidth } = zelto ?? {};

const storedPacks = () => storedPacksOf(HOME);
const clipboard = () => clipboardText(env);
const count = (whole, part) => whole.split(part).length - 1;

// Opens a chat from Home's Recent chats by the start of its title.
const openFromRecent = async (title) => {
  await toHome();
  await zelto.press(
    () => driver.findElement(By.xpath(`//button[contains(@class,'item')][.//span[starts-with(@title,${JSON.stringify(title)})]]`)),
    `the row of “${title}”`,
  ).catch(async (error) => {
    await zelto.screenshot('continue-row-missing');
    throw error;
  });
  await until('the Hand-off page', async () => (await driver.findElements(By.css('.page.handoff .part'))).length > 0, 20000);
  await zelto.settled();
};
// The bottom bar's one-tap button, if any, and the dialog opened without a target.
const barLabels = () =>
  driver.executeScript(`return [...document.querySelectorAll('.bottom-bar button')].map((b) => b.textContent.trim() || b.getAttribute('aria-label'));`);
const openDialog = async () => {
  await zelto.press(
    () => driver.findElement(By.xpath(`//div[contains(@class,'bottom-bar')]//button[normalize-space(.)='Continue in another AI' or @aria-label='Choose another AI']`)),
    'the button that opens the Continue dialog',
  );
  await until('the dialog', async () => (await text()).includes('Continue in…'));
  await zelto.settled();
};
// The suggested row's tiles: { title, blurb, fav }.
const suggested = () =>
  driver.executeScript(`return [...document.querySelector('.sheet .tiles').querySelectorAll('button.tile')].map((t) =>
    ({ title: t.title, blurb: t.querySelector('.blurb').textContent, fav: t.classList.contains('fav') }));`);
const shots = async (name) => {
  for (const width of [380, 440]) {
    await setWidth(width);
    await zelto.settled();
    await zelto.screenshot(`${name}-${width}`);
  }
};
// On the open Hand-off page: the tool `name`, at its limit, is not the bar's
// one tap, and in the dialog it is not first, not "Your usual", and tells
// when it is back. Shot at both widths as `shot`.
const checkStopped = async (name, shot) => {
  const bar = await barLabels();
  assert.ok(!bar.includes(`Continue in ${name}`), `the bar: ${JSON.stringify(bar)}`);
  assert.ok(bar.includes('Continue in another AI'), `the bar: ${JSON.stringify(bar)}`);
  await openDialog();
  const tiles = await suggested();
  assert.notEqual(tiles[0].title, `Continue in ${name}`, JSON.stringify(tiles));
  const stopped = tiles.find((t) => t.title === `Continue in ${name}`);
  assert.ok(stopped, JSON.stringify(tiles));
  assert.match(stopped.blurb, /^At its limit — back at (?:\S+ )?\d/);
  assert.ok(!tiles.some((t) => t.fav || t.blurb === 'Your usual'), JSON.stringify(tiles));
  await shots(shot);
  await closeSheet();
};
// Appends one more request and its answer to the Claude chat.
let said = 0;
const carryOn = (request) => {
  said += 1;
  const base = { cwd: PROJECT, gitBranch: 'main', sessionId: 'e2e-rust', version: '2.0.0' };
  fs.appendFileSync(
    CHAT,
    JSON.stringify({ ...base, type: 'user', uuid: `later-u${said}`, timestamp: new Date().toISOString(), message: { role: 'user', content: request } }) + '\n' +
      JSON.stringify({ ...base, type: 'assistant', uuid: `later-a${said}`, timestamp: new Date().toISOString(),
        message: { id: `later-m${said}`, role: 'assistant', model: 'claude-sonnet-4-5', content: [{ type: 'text', text: 'Done.' }], usage: { input_tokens: 9000, output_tokens: 40 } } }) + '\n',
  );
};

if (driver) {
  await zelto.waitForPage();
  await setWidth(440);
  await until('both chats on Home', async () => {
    const t = await text();
    return t.includes('Move the payments API') && t.includes('Add rate limiting');
  }, 30000);
  await until('Codex at its limit on Home', async () => /Codex[\s\S]*100%/.test(await text()), 20000);

  await test('continuing a Claude chat while Codex is at its limit: Codex is not first, not the usual one, not the one tap', async () => {
    await openFromRecent(ROW);
    await checkStopped('Codex CLI', 'continue-claude-while-codex-at-limit');
    // The header tells the chat's time, not the pack's.
    assert.match(await driver.findElement(By.css('.source-line')).getText(), /From Claude Code · rust-cli · 40 min ago/);
    await shots('handoff-header-and-title');
  });

  await test('a name the user gave survives the run’s polish; the polished-again brief holds each part once', async () => {
    await openFromRecent(ROW);
    await click('Polish with your AI');
    await until('the polished toast', async () => (await text()).includes('Polished by fake-model.'), 30000);
    const field = await driver.findElement(By.css('.title-input'));
    await field.clear();
    await field.sendKeys("Sam's tidy handoff");
    await until('the name saved', () => storedPacks().some((p) => p.title === "Sam's tidy handoff"), 10000);
    carryOn('Also add a Retry-After header to the rate-limited answers.');
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 30000);
    const asked = requests.length;
    await openDialog();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Copy"]')), 'the Copy tile');
    await until('the result', async () => (await text()).includes('Handoff copied'), 30000);
    assert.match(await driver.findElement(By.css('.sheet .steps')).getAttribute('textContent'), /Polished again by fake-model/);
    assert.equal(requests.length, asked + 1, 'the run polished the up-to-date pack again');
    const copied = await until('the brief on the clipboard', () => {
      const c = clipboard();
      return c.startsWith('# Continue: ') && c;
    });
    assert.equal(copied.split('\n')[0], "# Continue: Sam's tidy handoff");
    assert.equal(count(copied, 'In the user’s words:'), 1, copied);
    assert.equal(count(copied, GOAL), 1, copied);
    assert.equal(count(copied, '## Goal'), 1, copied);
    assert.ok(copied.includes('Retry-After header'), 'the newest request goes along');
    await zelto.settled();
    await shots('polished-again-result');
    await click('Done');
    await until('the dialog to close', async () => !(await sheetOpen()));
    await until('the name kept', async () => (await driver.findElement(By.css('.title-input')).getAttribute('value')) === "Sam's tidy handoff");
  });

  await test('opening the chat from Recent chats after it moved on opens its polished, handed-off pack', async () => {
    const before = storedPacks().filter((p) => p.sessionId?.includes('e2e-rust'));
    assert.equal(before.length, 1);
    // The chat moves on while its pack is open; the user goes Home and opens the chat again.
    carryOn('Then bump the version to 1.4.0.');
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 30000);
    await openFromRecent(ROW);
    await until('the pack brought up to date', () => storedPacks().some((p) => p.id === before[0].id && p.blocks.some((b) => b.body.includes('1.4.0'))), 20000);
    assert.equal(await driver.findElement(By.css('.title-input')).getAttribute('value'), "Sam's tidy handoff");
    const after = storedPacks().filter((p) => p.sessionId?.includes('e2e-rust'));
    assert.deepEqual(after.map((p) => p.id), [before[0].id], 'no new pack');
    assert.equal(after[0].mode, 'ai');
    assert.equal(after[0].zeltos.length, 1);
    const goal = after[0].blocks.find((b) => b.kind === 'goal');
    assert.ok(goal.body.startsWith(GOAL), goal.body);
    assert.match(await text(), /Polished before the chat moved on/);
    await shots('reopened-from-recent');
  });

  await test('continuing the Codex chat while Claude is at its limit: Claude Code is not first, not the usual one, not the one tap', async () => {
    // Claude Code becomes the usual app by a hand-off to it.
    await openFromRecent(ROW);
    await openDialog();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Claude Code"]')), 'the Claude Code tile');
    await until('the result', async () => (await text()).includes('Over to Claude Code'), 20000);
    await click('Done');
    await until('the one-tap button', async () => (await barLabels()).includes('Continue in Claude Code'));
    // Then a newer Claude chat stops at its limit.
    const other = claudeWriter(HOME, PROJECT, 'e2e-rust-2');
    const resets = Math.floor((Date.now() + 3 * HOUR) / 1000);
    fs.writeFileSync(
      path.join(other.folder, 'e2e-rust-2.jsonl'),
      other.line({ type: 'user', timestamp: other.at(1), message: { role: 'user', content: 'Write the changelog for 1.4.0.' } }) +
        other.notice(`Claude AI usage limit reached|${resets}`, 0),
    );
    // Home's card is now the newest chat that stopped; the Codex chat is a row.
    await toHome();
    await until('the stopped Claude chat on Home', async () => (await text()).includes('Write the changelog'), 30000);
    await openFromRecent('Move the payments API');
    await checkStopped('Claude Code', 'continue-codex-while-claude-at-limit');
  });

  await test('a launch that failed is headed as a failure and offers the prompt or the files', async () => {
    // The agent's program is gone since the panel looked for it.
    fs.rmSync(path.join(BIN, 'codex'));
    await openFromRecent(ROW);
    await openDialog();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Codex CLI"]')), 'the Codex CLI tile');
    await until('the result', async () => (await text()).includes('Could not open Codex CLI'), 20000);
    const heading = await driver.findElement(By.css('.sheet h2')).getText();
    assert.equal(heading, 'Codex CLI did not start');
    assert.ok(!(await text()).includes('Over to Codex CLI'));
    assert.ok((await driver.findElements(byLabel('Copy the prompt'))).length === 1);
    await shots('failed-launch');
    await closeSheet();
  });

  await test('Settings: “Other” reads “key optional”, its sentence under the address', async () => {
    await toHome();
    await zelto.press(() => driver.findElement(By.css('[aria-label="More"]')), 'the menu button');
    await click('Settings');
    await until('the Settings page', async () => (await driver.findElements(By.css('.page.settings'))).length > 0, 10000);
    const chip = await driver.findElement(By.xpath(`//div[contains(@class,'providers')]//button[starts-with(normalize-space(.),'Other')]//small`)).getAttribute('textContent');
    assert.equal(chip, 'key optional');
    assert.match(await text(), /The newest 80 of 92 chats/);
    await driver.executeScript(`document.getElementById('ai-server').scrollIntoView({ block: 'center' });`);
    await shots('settings-other-provider');
  });
}

provider.close();
finish();
