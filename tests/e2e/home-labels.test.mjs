// End-to-end: what Home and the palette call things is true. The chip of an
// AI whose only chat is on Home's card lists that chat, and the palette
// offers a tool at its usage limit as the Continue dialog does, saying when
// it is back. Screenshots of the chip and of the palette at 380 and 440 px go
// to tests/e2e/artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { claudeWriter, envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home');
const GEMINI_ASK = 'Port the feed scraper to asyncio';
const CLAUDE_ASK = 'Add the refund endpoint to the billing API';

// A Gemini CLI chat from five minutes ago: the newest, so Home's card.
{
  const folder = path.join(HOME, '.gemini/tmp/5f1c2d3e4a5b6c7d/chats');
  fs.mkdirSync(folder, { recursive: true });
  const at = new Date(Date.now() - 5 * 60000).toISOString();
  const file = path.join(folder, 'session-2026-12-16T06-00-1a2b3c4d.json');
  fs.writeFileSync(file, JSON.stringify({
    sessionId: '1a2b3c4d-0000-4000-8000-000000000001',
    startTime: at,
    lastUpdated: at,
    messages: [
      { id: 'm1', type: 'user', timestamp: at, content: GEMINI_ASK },
      { id: 'm2', type: 'gemini', timestamp: at, content: 'The fetch loop now runs under asyncio.gather.', model: 'gemini-2.5-pro',
        tokens: { input: 4200, cached: 0 } },
    ],
  }));
  const when = new Date(Date.now() - 5 * 60000);
  fs.utimesSync(file, when, when);
}

// A Claude Code chat that stopped at its usage limit nine hours ago, with a
// reset still two hours away (a weekly limit): Claude is at its limit, but
// the chat is too old to hold Home's card.
const resetS = Math.floor(Date.now() / 1000) + 2 * 3600;
{
  const id = '71717171-7171-4171-8171-717171717171';
  const { folder, at, line, assistant } = claudeWriter(HOME, path.join(HOME, 'code', 'billing'), id);
  const file = path.join(folder, `${id}.jsonl`);
  fs.writeFileSync(
    file,
    line({ type: 'user', timestamp: at(541), message: { role: 'user', content: CLAUDE_ASK } }) +
      assistant([{ type: 'text', text: 'Adding the refund route now.' }], 541) +
      line({ type: 'assistant', isApiErrorMessage: true, timestamp: at(540),
             message: { id: 'msg_syn', role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text: `Claude AI usage limit reached|${resetS}` }],
                        usage: { input_tokens: 0, output_tokens: 0 } } }),
  );
  const when = new Date(Date.now() - 540 * 60000);
  fs.utimesSync(file, when, when);
}

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto) {
  const { driver, waitForPage, screenshot, setWidth, press, settled } = zelto;
  await waitForPage();
  const homeText = () => driver.executeScript('return document.querySelector(".page")?.innerText ?? ""');
  const shots = async (name) => {
    for (const width of [380, 440]) {
      await setWidth(width);
      await settled();
      await screenshot(`${name}-${width}`);
    }
  };

  await test('the chip of Gemini CLI, whose chat is on the card, lists that chat', async () => {
    await until('both chats on Home', async () => {
      const t = await homeText();
      return t.includes(GEMINI_ASK) && t.includes(CLAUDE_ASK);
    }, 60000).catch(async (error) => {
      throw new Error(`${error.message}; Home reads: ${(await homeText()).slice(0, 600)}`);
    });
    const card = await driver.executeScript('return document.querySelector(\'section[aria-label="The chat that needs you"]\')?.innerText ?? ""');
    assert.ok(card.includes(GEMINI_ASK) && card.includes('Gemini CLI'), card);
    await press(() => driver.findElement(By.xpath('//div[contains(@class,"chips")]/button[normalize-space(.)="Gemini CLI"]')), 'the Gemini CLI chip');
    await until('the chip chosen', async () => (await driver.findElements(By.css('.chips .chip.on'))).length === 1 &&
      (await driver.findElement(By.css('.chips .chip.on')).getText()).includes('Gemini CLI'));
    const rows = await driver.executeScript('return [...document.querySelectorAll(".list .item .t")].map((t) => t.textContent)');
    assert.deepEqual(rows, [GEMINI_ASK]);
    assert.doesNotMatch(await homeText(), /No chats from this AI yet/);
    await shots('gemini-chip');
  });

  await test('the palette offers Claude Code at its limit with the time it is back', async () => {
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
    const field = await until('the palette', async () => (await driver.findElements(By.css('.palette input')))[0], 10000);
    await field.sendKeys('continue in claude');
    const line = () => driver.executeScript(`
      const item = [...document.querySelectorAll('.palette .pal-item')].find((i) => i.querySelector('.t')?.textContent === 'Continue in Claude Code');
      return item ? item.querySelector('.m')?.textContent ?? '' : null;`);
    await until('Continue in Claude Code in the palette', async () => (await line()) !== null, 10000);
    assert.match(await line(), /^At its limit — back at (?:\S+ )?\d/);
    await shots('palette-claude-at-limit');
    await field.sendKeys(Key.ESCAPE);
  });
}

finish();
