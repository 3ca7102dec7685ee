// End-to-end: what the panel says follows the chats as they go on. On a home
// where no assistant has a folder yet, the first chats written while Zelto
// runs reach Home and the palette by themselves, through the sessions
// watcher, without a restart; a chat that stopped at its usage limit and then
// carried on no longer reads as stopped.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { claudeWriter, envFor, finish, makeHome, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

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

  await test('a chat that stopped at its usage limit, then got a new request and its answer, no longer reads as stopped', async () => {
    // Every limit warning shown from now on is counted.
    await driver.executeScript(`
      window.__limitToasts = 0;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) {
          if (n.nodeType !== 1) continue;
          for (const t of n.matches('.toast') ? [n] : n.querySelectorAll('.toast')) {
            if (t.textContent.includes('stopped at its usage limit')) window.__limitToasts++;
          }
        }
      }).observe(document.body, { subtree: true, childList: true });`);
    const limitToasts = () => driver.executeScript('return window.__limitToasts');
    // Home's own text, without the toasts over it.
    const homeText = () => driver.executeScript('return document.querySelector(".page")?.innerText ?? ""');
    const id = '55555555-5555-4555-8555-555555555555';
    const { folder, at, line, assistant } = claudeWriter(HOME, path.join(HOME, 'code', 'billing'), id);
    const file = path.join(folder, `${id}.jsonl`);
    const resetS = Math.floor(Date.now() / 1000) + 2 * 3600;
    // Claude Code's own notice: a synthetic assistant message, marked as an API error.
    fs.writeFileSync(
      file,
      line({ type: 'user', timestamp: at(2), message: { role: 'user', content: 'Add the refund endpoint to the billing API' } }) +
        assistant([{ type: 'text', text: 'Adding the refund route now.' }], 2) +
        line({ type: 'assistant', isApiErrorMessage: true, timestamp: at(1),
               message: { id: 'msg_syn', role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text: `Claude AI usage limit reached|${resetS}` }],
                          usage: { input_tokens: 0, output_tokens: 0 } } }),
    );
    const stopped = (text) => /needs you/i.test(text) && text.includes('It stopped at its usage limit') && /100%\s*used/.test(text);
    await until('Home to show the chat stopped at its limit', async () => stopped(await homeText()) && (await limitToasts()) === 1, 60000)
      .catch(async (error) => {
        throw new Error(`${error.message}; ${await limitToasts()} limit toasts; Home reads: ${(await homeText()).slice(0, 600)}`);
      });
    await screenshot('limit-stopped-home');

    fs.appendFileSync(
      file,
      line({ type: 'user', timestamp: at(0), message: { role: 'user', content: 'The limit reset: go on with the refunds' } }) +
        assistant([{ type: 'text', text: 'The refund endpoint is in and its tests pass.' }], 0),
    );
    await until('Home to drop the stop', async () => {
      const text = await homeText();
      return !/needs you/i.test(text) && !text.includes('stopped at its usage limit') && !/100%\s*used/.test(text);
    }, 60000).catch(async (error) => {
      await screenshot('limit-carried-on-failed');
      throw new Error(`${error.message}; Home reads: ${(await homeText()).slice(0, 600)}`);
    });
    assert.equal(await limitToasts(), 1, 'the limit warning came again');
    await screenshot('limit-carried-on-home');
  });
}

finish();
