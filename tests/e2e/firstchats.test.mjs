// End-to-end: on a home where no assistant has a folder yet, the first chats
// written while Zelto runs reach Home and the palette by themselves, through
// the sessions watcher, without a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { envFor, finish, makeHome, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

// A user who went through the setup, on a machine with no chat yet.
const HOME = makeHome('home');
const CLAUDE_TITLE = 'Plan the garden watering schedule';
const CODEX_REQUEST = 'Tidy the invoice CSV export';

// A first Codex rollout as Codex writes it: its session line, a request, an
// answer and the token count after it.
function writeCodexRollout(home, request) {
  const now = new Date();
  const day = now.toISOString().slice(0, 10).split('-');
  const folder = path.join(home, '.codex/sessions', ...day);
  fs.mkdirSync(folder, { recursive: true });
  const id = '0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b';
  const file = path.join(folder, `rollout-${now.toISOString().slice(0, 19).replace(/:/g, '-')}-${id}.jsonl`);
  const at = now.toISOString();
  const line = (type, payload) => JSON.stringify({ timestamp: at, type, payload }) + '\n';
  fs.writeFileSync(
    file,
    line('session_meta', { id, timestamp: at, cwd: path.join(home, 'code', 'billing'), originator: 'codex_cli_rs', cli_version: '0.46.0', git: { branch: 'main' } }) +
      line('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: request }] }) +
      line('response_item', { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Done: the export now quotes every field.' }] }) +
      line('event_msg', { type: 'token_count', info: { last_token_usage: { total_tokens: 5200 }, model_context_window: 272000 },
                          rate_limits: { primary: { used_percent: 12, window_minutes: 300, resets_at: Math.floor(Date.now() / 1000) + 3600 } } }),
  );
  return file;
}

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto) {
  const { driver, pageText, waitForPage, present, screenshot } = zelto;
  await waitForPage();

  await test('Home says there are no AI chats yet', async () => {
    assert.ok(!fs.existsSync(path.join(HOME, '.claude')) && !fs.existsSync(path.join(HOME, '.codex')));
    await until('the empty Home', async () => (await pageText()).includes('No AI chats yet'), 20000);
  });

  await test('a first Claude Code transcript and a Codex rollout appear on Home and in the palette without a restart', async () => {
    writeClaudeSession(HOME, '44444444-4444-4444-8444-444444444444', CLAUDE_TITLE, 0);
    writeCodexRollout(HOME, CODEX_REQUEST);
    // The watcher passes every 6 s and reports at most once in 15 s.
    await until('both chats on Home', async () => {
      const text = await pageText();
      return text.includes(CLAUDE_TITLE) && text.includes(CODEX_REQUEST);
    }, 60000).catch(async (error) => {
      await screenshot('first-chats-failed');
      throw new Error(`${error.message}; the page reads: ${(await pageText()).slice(0, 400)}`);
    });
    assert.doesNotMatch(await pageText(), /No AI chats yet/);
    await screenshot('first-chats-home');

    const entry = (title) => By.xpath(`//div[contains(@class,"palette")]//span[normalize-space(.)=${JSON.stringify(title)}]`);
    for (const [word, title] of [['garden', CLAUDE_TITLE], ['invoice', CODEX_REQUEST]]) {
      await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
      const field = await until('the palette', async () => (await driver.findElements(By.css('.palette input')))[0], 10000);
      await field.sendKeys(word);
      await until(`the palette to find “${title}”`, () => present(entry(title)), 10000);
      await field.sendKeys(Key.ESCAPE);
      await until('the palette to close', async () => !(await present(By.css('.palette'))), 10000);
    }
  });
}

finish();
