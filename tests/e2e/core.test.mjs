// End-to-end tests of the moment a chat stops at its limit while the panel
// is open: the Hand-off page notices that its chat carried on, the brief
// handed off holds the new request and the stop, the one-tap target is not
// the tool that stopped, the limit toast stands above the Continue bar, and
// Home tells one reset time and calls the stop a usage stop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { WORK, byLabel, claudeWriter, dataDir, envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home', { onboarded: true, favorite: 'claude-web', projects: [] });
const PROJECT = path.join(WORK, 'bakery');
fs.mkdirSync(PROJECT, { recursive: true });
fs.writeFileSync(path.join(PROJECT, 'README.md'), '# Bakery\n');

const NEW_REQUEST = 'Now add a gallery page with photos of the sourdough loaves.';
const { folder, at, line, assistant, notice } = claudeWriter(HOME, PROJECT, 'e2e-bakery');
const FILE = path.join(folder, 'e2e-bakery.jsonl');
fs.writeFileSync(
  FILE,
  line({ type: 'summary', summary: 'Bakery site with an order form' }) +
    line({ type: 'user', timestamp: at(6), message: { role: 'user', content: 'Build a site for my bakery with an order form. Keep it plain HTML.' } }) +
    assistant([{ type: 'text', text: 'I will start with the order form.' }], 5),
);

// Two more chats of another project, at work, that stop at their limits
// later: the warning about each one, while another chat is open.
const OTHER = path.join(WORK, 'garden');
fs.mkdirSync(OTHER, { recursive: true });
const others = ['e2e-garden-1', 'e2e-garden-2'].map((id, i) => {
  const w = claudeWriter(HOME, OTHER, id);
  const file = path.join(w.folder, `${id}.jsonl`);
  fs.writeFileSync(
    file,
    w.line({ type: 'summary', summary: `Garden planner, part ${i + 1}` }) +
      w.line({ type: 'user', timestamp: w.at(9), message: { role: 'user', content: 'Plan the vegetable beds for spring.' } }) +
      w.assistant([{ type: 'text', text: 'Here is a first plan for the beds.' }], 8),
  );
  // Older than the bakery chat, which stays the one Home puts first.
  const when = new Date(Date.now() - 8 * 60000);
  fs.utimesSync(file, when, when);
  return { file, ...w };
});

// A `codex` on PATH, and no terminal program to start it in.
const BIN = path.join(WORK, 'bin');
fs.mkdirSync(BIN, { recursive: true });
fs.writeFileSync(path.join(BIN, 'codex'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
const env = { ...envFor(HOME), PATH: `${BIN}:${process.env.PATH}`, ZELTO_TERMINAL: 'no-such-terminal-program' };
const DATA = dataDir(HOME);
const storedPacks = () => {
  try {
    return JSON.parse(fs.readFileSync(path.join(DATA, 'packs.json'), 'utf8'));
  } catch {
    return [];
  }
};
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, setWidth } = zelto ?? {};
const toHome = async () => {
  await zelto.toHome();
  await zelto.settled();
};

// Where the toasts and the Continue bar stand, and what lies over the bar's middle.
const barAndToasts = () =>
  driver.executeScript(`
    const bar = document.querySelector('.bottom-bar .btn.primary');
    if (!bar) return null;
    const b = bar.getBoundingClientRect();
    const toasts = [...document.querySelectorAll('.toast')].map((t) => { const r = t.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, text: t.innerText }; });
    const points = [[b.left + 12, b.top + b.height / 2], [b.left + b.width / 2, b.top + b.height / 2], [b.right - 12, b.top + b.height / 2]];
    const covered = points.some(([x, y]) => { const e = document.elementFromPoint(x, y); return !e || !(e === bar || bar.contains(e)); });
    return { bar: { top: b.top, bottom: b.bottom, vh: innerHeight }, toasts, covered };`);

if (driver) {
  await zelto.waitForPage();
  await until('the chat on Home', async () => (await text()).includes('Bakery site with an order form'), 20000);

  await test('before the stop the one-tap target is the favourite', async () => {
    await until('“Continue in Claude”', async () => (await driver.findElements(byLabel('Continue in Claude'))).length > 0);
  });

  let toastSeen = null;
  await test('the open Hand-off page notices that its chat carried on and stopped, the toast above the Continue bar', async () => {
    await setWidth(440);
    await click('Review the handoff');
    await until('the Hand-off page', async () => (await driver.findElements(By.css('.page.handoff .part'))).length > 0, 15000);
    await zelto.settled();
    assert.doesNotMatch(await text(), /moved on/);

    // The chat goes on: a new request, then the assistant stops at its usage limit.
    fs.appendFileSync(
      FILE,
      line({ type: 'user', timestamp: at(1), message: { role: 'user', content: NEW_REQUEST } }) +
        notice('Claude AI usage limit reached. 5-hour limit reached ∙ resets 3pm', 0),
    );
    await until('the pill to say an AI stopped', async () => (await text()).includes('An AI stopped'), 20000);
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 10000);

    // The limit toast, while it shows, stands above the bar and leaves it free.
    toastSeen = await until('the limit toast', async () => {
      const seen = await barAndToasts();
      return seen?.toasts.some((t) => t.text.includes('You can continue it in another AI')) ? seen : null;
    }, 10000);
    assert.equal(toastSeen.covered, false, `the Continue bar is covered: ${JSON.stringify(toastSeen)}`);
    for (const t of toastSeen.toasts) assert.ok(t.bottom <= toastSeen.bar.top + 1, `a toast over the bar: ${JSON.stringify(toastSeen)}`);
    assert.ok(toastSeen.bar.bottom >= toastSeen.bar.vh - 24, `the bar stays at the bottom of the panel: ${JSON.stringify(toastSeen.bar)}`);
    await zelto.screenshot('limit-toast-above-bar-440');
  });

  await test('Home: one reset time, a usage stop called one, and the one-tap target is not the tool that stopped', async () => {
    await toHome();
    await until('the card to need the user', async () => (await driver.findElements(By.css('section.card.hero.rose'))).length > 0, 10000);
    const card = await driver.findElement(By.css('section.card.hero.rose'));
    const cardText = await card.getText();
    assert.match(cardText, /stopped at its usage limit/);
    assert.doesNotMatch(cardText, /Chat memory full/);
    const reset = cardText.match(/Its limit resets at (?:about )?(.+?) — Zelto will remind you/);
    assert.ok(reset, `the card names the reset time: ${cardText}`);
    for (const tile of await driver.findElements(By.css('.limit .ln'))) {
      const ln = await tile.getText();
      if (/^Back at/.test(ln)) {
        assert.ok(ln.includes(reset[1]), `the tile “${ln}” and the card (${reset[1]}) tell one time`);
        assert.match(ln, /as Claude said|\(estimate\)/);
      }
    }
    assert.equal((await driver.findElements(byLabel('Continue in Claude'))).length, 0, 'Claude, which shares the stopped limit, is not the one-tap target');
    await driver.findElement(byLabel('Continue in another AI'));
  });

  await test('Continue from Home hands off the brief as the chat is now, the stopped tool kept with its reset time', async () => {
    await click('Continue in another AI');
    await until('the dialog', async () => (await text()).includes('Continue in…'), 15000);
    await zelto.settled();
    const claude = await driver.findElement(By.css('button.tile[title="Continue in Claude"] .blurb'));
    assert.match(await claude.getText(), /^At its limit — back at /);
    // The usual tool, stopped, is neither the first suggestion nor framed as the one to pick.
    const first = await driver.findElement(By.css('.sheet .tiles button.tile'));
    assert.notEqual(await first.getAttribute('title'), 'Continue in Claude');
    assert.equal((await driver.findElements(By.css('.sheet .tile.fav'))).length, 0, 'no tile is framed as the usual one');
    assert.doesNotMatch(await text(), /Your usual/);
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Copy"]')), 'the Copy tile');
    await until('the result', async () => (await text()).includes('Copied the whole handoff'), 15000);
    const clip = await zelto.invoke('clipboard_read_text');
    assert.equal(clip.ok, true, JSON.stringify(clip));
    assert.ok(clip.value.includes(NEW_REQUEST), 'the brief holds the new request');
    assert.match(clip.value, /usage limit/i, 'the brief tells the limit stop');
    await click('Done');
    assert.doesNotMatch(await text(), /The chat has moved on since/);
  });

  await test('a hand-off that did not reach its target is not recorded', async () => {
    await toHome();
    await click('Continue in another AI');
    await until('the dialog', async () => (await text()).includes('Continue in…'), 15000);
    await zelto.settled();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Codex CLI"]')), 'the Codex CLI tile');
    await until('the result', async () => (await text()).includes('Could not open Codex CLI'), 15000);
    assert.match(await text(), /No terminal program was found/);
    await click('Done');
    // Activity shows the Copy made before and nothing of Codex.
    const seen = await zelto.invoke('activity_recent', { limit: 400 });
    assert.equal(seen.ok, true, JSON.stringify(seen));
    const zeltos = seen.value.filter((i) => i.kind === 'zelto').map((i) => i.title);
    assert.ok(zeltos.length > 0, 'the Copy before is recorded');
    assert.ok(!zeltos.some((t) => t.endsWith('→ Codex CLI')), JSON.stringify(zeltos));
    await until('the pack saved', () => storedPacks().length > 0, 5000);
    const targets = storedPacks().flatMap((p) => p.zeltos.map((z) => z.target));
    assert.ok(!targets.includes('codex'), JSON.stringify(targets));
  });

  for (const width of [380, 440]) {
    await test(`screenshots of the Continue dialog of a stopped chat at ${width} px`, async () => {
      await setWidth(width);
      await toHome();
      await click('Continue in another AI');
      await until('the dialog', async () => (await text()).includes('Continue in…'), 15000);
      await zelto.settled();
      await zelto.screenshot(`continue-stopped-${width}`);
      await zelto.closeSheet();
    });
  }

  for (const [i, width] of [[0, 380], [1, 440]]) {
    await test(`a warning about another chat names it and opens it (${width} px)`, async () => {
      await setWidth(width);
      await zelto.openHandoff();
      await zelto.settled();
      const o = others[i];
      fs.appendFileSync(o.file, o.notice('Claude AI usage limit reached. 5-hour limit reached ∙ resets 3pm', 0));
      const toast = await until('the warning about the garden chat', async () => {
        for (const t of await driver.findElements(By.css('.toast'))) {
          if ((await t.getText()).includes(`Garden planner, part ${i + 1}`)) return t;
        }
        return null;
      }, 20000);
      await zelto.settled();
      await zelto.screenshot(`limit-toast-other-chat-${width}`);
      await zelto.press(() => toast.findElement(By.css('.toast-action')), 'the toast’s button');
      await until('that chat’s Hand-off page', async () => {
        const title = await driver.findElements(By.css('.title-input'));
        return title.length > 0 && (await title[0].getAttribute('value')) === `Garden planner, part ${i + 1}`;
      }, 15000);
    });
  }

  for (const width of [380, 440]) {
    await test(`screenshots of the limit state at ${width} px`, async () => {
      await setWidth(width);
      await toHome();
      await until('the stopped card', async () => (await driver.findElements(By.css('section.card.hero.rose'))).length > 0);
      await zelto.screenshot(`limit-home-${width}`);
      await click('Review the handoff');
      await until('the Hand-off page', async () => (await driver.findElements(By.css('.page.handoff .part'))).length > 0, 15000);
      await zelto.settled();
      await zelto.screenshot(`limit-handoff-${width}`);
    });
  }
}

finish();
