// End-to-end: a Claude Code chat stopped by its weekly limit. The notice, as
// Claude Code writes it, names a reset on today's weekday next week. Home's
// usage tile names the weekly limit, not the 5-hour window, and every place
// that says when Claude is back (the tile, the card's note, the palette)
// gives that reset's date, not a weekday that reads as today. The panel runs
// in the notice's own zone; the screens are kept in tests/e2e/artifacts as
// weekly-limit-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { claudeWriter, envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home');
const ZONE = 'America/New_York';
const PROJECT = path.join(HOME, 'code', 'ledger');
const ID = '73737373-7373-4373-8373-737373737373';
const ASK = 'Reconcile the ledger imports with the bank feed';

// Today in the zone, seven days on: the same weekday next week.
const parts = Object.fromEntries(
  new Intl.DateTimeFormat('en-US', { timeZone: ZONE, year: 'numeric', month: 'numeric', day: 'numeric' })
    .formatToParts(new Date())
    .map((p) => [p.type, Number(p.value)]),
);
const weekOn = new Date(Date.UTC(parts.year, parts.month - 1, parts.day + 7));
const month = weekOn.toLocaleString('en-US', { month: 'short', timeZone: 'UTC' });
const day = weekOn.getUTCDate();
const NOTICE = `You've hit your weekly limit · resets ${month} ${day}, 9pm (${ZONE})`;
// The reset as the page writes a date and a time ("Dec 23, 9:00 PM"); the
// locale may put a narrow blank before "PM".
const shownReset = `${month} ${day}, 9:00\\sPM`;

fs.mkdirSync(PROJECT, { recursive: true });
{
  const { folder, at, line, assistant, notice } = claudeWriter(HOME, PROJECT, ID);
  const file = path.join(folder, `${ID}.jsonl`);
  fs.writeFileSync(
    file,
    line({ type: 'user', timestamp: at(4), message: { role: 'user', content: ASK } }) +
      assistant([{ type: 'text', text: 'Matching the imports against the feed now.' }], 3) +
      notice(NOTICE, 2),
  );
  const when = new Date(Date.now() - 2 * 60000);
  fs.utimesSync(file, when, when);
}

const env = { ...envFor(HOME), TZ: ZONE };
await startOpenbox(env);
const zelto = await startZelto(env);

if (zelto) {
  const { driver, waitForPage, screenshot, settled, setWidth, homeTile: readTile } = zelto;
  await waitForPage();

  await test('the tile names the weekly limit and the reset a week away shows its date', async () => {
    const shown = await until('the stopped chat and its tile on Home', async () => {
      const t = await readTile();
      return t.figure.startsWith('100%') && t.note.includes('resets at') ? t : null;
    }, 60000).catch(async (error) => {
      await screenshot('weekly-limit-failed');
      throw new Error(`${error.message}; Home reads: ${JSON.stringify(await readTile())}`);
    });
    await setWidth(440);
    await settled();
    await screenshot('weekly-limit-home');
    console.log(`notice: ${NOTICE}; Home shows ${JSON.stringify(await readTile())}`);
    assert.equal(shown.head, 'Claude · weekly limit');
    assert.match(shown.figure, /^100%\s*used$/);
    assert.match(shown.line, new RegExp(`^Back at ${shownReset}, as Claude said$`));
    assert.match(shown.note, new RegExp(`Its limit resets at ${shownReset} — Zelto will remind you\\.$`));
  });

  await test('the palette says the same date', async () => {
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
    const field = await until('the palette', async () => (await driver.findElements(By.css('.palette input')))[0], 10000);
    await field.sendKeys('continue in claude');
    const meta = () => driver.executeScript(`
      const item = [...document.querySelectorAll('.palette .pal-item')].find((i) => i.querySelector('.t')?.textContent === 'Continue in Claude Code');
      return item ? item.querySelector('.m')?.textContent ?? '' : null;`);
    const text = await until('Continue in Claude Code in the palette', meta, 10000);
    await settled();
    await screenshot('weekly-limit-palette');
    console.log(`palette: ${text}`);
    assert.match(text, new RegExp(`^At its limit — back at ${shownReset}$`));
    await field.sendKeys(Key.ESCAPE);
  });
}

finish();
