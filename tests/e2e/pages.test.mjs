// End-to-end tests of the panel's other pages in the real program: a first
// start walks through onboarding, Settings switches a source off, Ctrl+K finds
// a chat by a word inside it, the Paste dialog brings in a chat from the
// clipboard, and Projects and Activity show the user's folders and history.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  WORK, byText, envFor, finish, makeHome, startOpenbox, startZelto, test, track, until, writeClaudeSession,
} from './harness.mjs';

// A first start: no settings document at all.
const HOME = makeHome('first', null);
const PROJECT = path.join(WORK, 'bakery');
fs.mkdirSync(PROJECT, { recursive: true });
fs.writeFileSync(path.join(PROJECT, 'index.html'), '<h1>Bakery</h1>\n');
const git = (...args) => spawnSync('git', ['-C', PROJECT, ...args], { encoding: 'utf8' });
git('init', '-q', '-b', 'feature-oven');
git('-c', 'user.name=Ana', '-c', 'user.email=ana@example.org', 'add', '.');
git('-c', 'user.name=Ana', '-c', 'user.email=ana@example.org', 'commit', '-q', '-m', 'Start');
writeClaudeSession(HOME, 'e2e-bakery', 'Bakery opening hours', 5, PROJECT);
// A chat whose body, not its title, holds `content`.
const chatSaying = (id, title, minutesAgo, content) => {
  const file = writeClaudeSession(HOME, id, title, minutesAgo, PROJECT);
  const when = new Date(Date.now() - minutesAgo * 60000);
  fs.appendFileSync(file, JSON.stringify({ type: 'user', cwd: PROJECT, timestamp: when.toISOString(), message: { role: 'user', content } }) + '\n');
  fs.utimesSync(file, when, when);
};
// A word that only the transcript's body holds, for the content search.
chatSaying('e2e-notes', 'Shop notes', 50, 'Remember the quokkabread recipe for Sunday.');
// A second chat that holds the word, next to another one.
chatSaying('e2e-bread', 'Bread plans', 70, 'Bake the quokkabread sourdough on Friday.');

const env = envFor(HOME);
// The test's own keyring on this file's private session bus.
const keyring = spawnSync('sh', ['-c', "printf 'zelto-e2e' | gnome-keyring-daemon --unlock --components=secrets"], { env, encoding: 'utf8' });
const hasKeyring = keyring.status === 0;
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, present } = zelto ?? {};

const settingsFile = () => {
  try {
    return JSON.parse(fs.readFileSync(path.join(HOME, '.local/share/com.zelto.app/settings.json'), 'utf8'));
  } catch {
    return {};
  }
};
const SETUP = By.css('[role=dialog][aria-label="Set up Zelto"]');
// The tests after the first one need the setup finished, whatever the first
// one managed: any step of it is left by its own buttons.
const leaveSetup = async () => {
  // A press on a step's button is followed by a short pause that takes no presses.
  const pauseOver = () => until('the setup screen’s pause to end', async () => !(await present(By.css('.setup .settling'))), 10000);
  for (let i = 0; i < 8 && (await pauseOver(), await present(SETUP)); i++) {
    const way = ['Go to Zelto', 'Skip setup', 'Skip', 'Next'];
    for (const label of way) {
      if (await present(byText('button', label))) {
        await click(label);
        break;
      }
    }
  }
  await until('the panel without the setup screen', async () => !(await present(SETUP)), 10000);
};
const closeOverlays = async () => {
  for (let i = 0; i < 3 && (await present(By.css('.palette, .sheet, .modal'))); i++) {
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
  }
  await until('no overlay', async () => !(await present(By.css('.palette, .sheet, .modal'))), 10000);
};
const openPalette = async () => {
  await closeOverlays();
  await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
  return until('the palette', async () => (await driver.findElements(By.css('.palette input')))[0], 10000);
};
const goTo = async (page) => {
  await leaveSetup();
  await closeOverlays();
  await zelto.press(() => driver.findElement(By.css('[aria-label="More"]')), 'the menu button');
  await click(page);
};

if (driver) {
  await zelto.waitForPage();

  await test('a first start shows onboarding; its steps set the edge, autostart and a key and end on Home', async () => {
    await until('the setup screen', async () => present(SETUP), 20000);
    await zelto.settled();
    await zelto.screenshot('onboarding-welcome');
    // A way out, not the way on: the skip link is muted, not mint.
    const skip = await driver.findElement(byText('button', 'Skip setup'));
    assert.equal(await skip.getCssValue('color'), 'rgb(127, 137, 152)');
    await click('Let’s set it up');
    await until('the chats found', async () => /Found 3 AI chats/.test(await text()), 20000);
    await zelto.settled();
    await zelto.screenshot('onboarding-found');
    await click('Next');
    await zelto.press(() => driver.findElement(By.xpath('//button[contains(., "Left edge")]')), 'the left edge');
    await until('the dock on the left', () => settingsFile().dock?.side === 'left', 10000);
    await click('Next');
    await until('the start step', async () => /Ready, and light\./.test(await text()), 10000);
    // Two presses on Next in one go (a double click) move one step: the AI
    // step is shown, not the last one.
    // Once the step takes presses (a moment after it changed), both go in one go.
    // Found and pressed in one script: the page may draw the button anew
    // between a lookup and a press sent apart, leaving a stale handle.
    await until('the Next button to take two presses', () => driver.executeScript(`
      const next = [...document.querySelectorAll('button')].find((b) => b.textContent.replace(/\\s+/g, ' ').trim() === 'Next');
      if (!next || next.disabled) return false;
      next.click();
      next.click();
      return true;
    `), 10000);
    await until('the AI step', async () => /Even smarter\?/.test(await text()), 10000).catch(async (e) => {
      await zelto.screenshot('onboarding-double-next');
      throw new Error(`${e.message}: ${(await driver.executeScript('return document.body.innerHTML.length + " " + location.href + " " + document.body.innerText.slice(0, 200)'))}`);
    });
    assert.doesNotMatch(await text(), /all set\./);
    await until('the autostart entry', () => fs.existsSync(path.join(HOME, '.config/autostart/com.zelto.app.desktop')), 10000);
    await click('Anthropic');
    await (await until('the key field', async () => (await driver.findElements(By.css('input[type=password]')))[0], 10000)).sendKeys('sk-ant-e2e-secret-0123456789');
    await click('Save and continue');
    await until('the last step', async () => /all set\./.test(await text()), 10000);
    if (hasKeyring) {
      const has = await zelto.invoke('secret_has', { name: 'anthropic' });
      assert.deepEqual(has, { ok: true, value: true });
    } else {
      // Without a keyring the key cannot be kept, and the page says so.
      await until('the keyring failure', async () => /Could not save to the keyring/.test(await text()), 10000);
    }
    assert.equal(settingsFile().ai?.provider, 'anthropic');
    assert.ok(!fs.readFileSync(path.join(HOME, '.local/share/com.zelto.app/settings.json'), 'utf8').includes('sk-ant-e2e'));
    await click('Go to Zelto');
    // The setup screen stays for a short pause after the press, then leaves.
    await until('the setup screen to go', async () => !(await present(SETUP)), 10000);
    // Section titles are shown in capitals, and innerText reports them so.
    await until('Home', async () => /Recent chats/i.test(await text()), 10000);
    await until('the setup saved as done', () => settingsFile().onboarded === true, 10000);
    await zelto.screenshot('home-after-onboarding');
  });

  await test('Ctrl+K with a word inside a transcript lists the chats that hold it, keeps them while the query changes, and opens one’s hand-off', async () => {
    await leaveSetup();
    const field = await openPalette();
    const entry = (title) => By.xpath(`//div[contains(@class,"palette")]//span[normalize-space(.)=${JSON.stringify(title)}]`);
    await field.sendKeys('quokkabread sourdough');
    await until('the one chat with both words', async () => (await present(entry('Bread plans'))) && !(await present(entry('Shop notes'))), 10000);
    // Typing on, the listed chat stays until the next search answers (which
    // then adds the other chat that holds the word).
    await driver.executeScript(`
      window.__lost = false;
      const list = document.querySelector('.pal-list');
      new MutationObserver(() => { if (!list.innerText.includes('Bread plans')) window.__lost = true; })
        .observe(list, { subtree: true, childList: true, characterData: true });`);
    await field.sendKeys(...Array(' sourdough'.length).fill(Key.BACK_SPACE));
    await until('the next search', () => present(entry('Shop notes')), 10000);
    assert.equal(await driver.executeScript('return window.__lost'), false, 'the listed chat vanished while the next search ran');
    await zelto.screenshot('palette');
    await zelto.press(() => driver.findElement(entry('Shop notes')), 'the “Shop notes” entry');
    await until('the hand-off of “Shop notes”', () => present(By.css('.page.handoff')), 15000);
    await zelto.screenshot('palette-handoff');
    assert.match(await text(), /Please work on: Shop notes\./);
    // A part shows only its opening lines; opened, it holds the whole request,
    // the later one with the word among it.
    await zelto.press(() => driver.findElement(By.xpath('//div[contains(@class,"part-head")][.//span[normalize-space(.)="What you asked"]]')), 'the request part');
    await until('the whole request', async () => {
      const areas = await driver.findElements(By.css('textarea[aria-label="What you asked"]'));
      return areas.length > 0 && (await areas[0].getAttribute('value')).includes('Remember the quokkabread recipe for Sunday.');
    }, 10000);
  });

  await test('Ctrl+K finds a web chat by the label its entry shows', async () => {
    await leaveSetup();
    const field = await openPalette();
    await field.sendKeys('continue in chatgpt');
    await until('the ChatGPT entry', () => present(By.xpath('//div[@role="option"]//span[normalize-space(.)="Continue in ChatGPT"]')), 10000);
    await closeOverlays();
  });

  await test('the Paste dialog brings in a chat copied to the clipboard', async () => {
    const chat = 'You said:\nPlan a <b>gluten-free</b> menu for the bakery\nChatGPT said:\nHere is menu.html with six breads.';
    await leaveSetup();
    const xclip = track(spawn('xclip', ['-selection', 'clipboard', '-loops', '4'], { env, stdio: ['pipe', 'ignore', 'ignore'] }));
    xclip.stdin.end(chat);
    // xclip serves the text once it owns the clipboard (this read is one of its loops).
    await until('the chat on the clipboard', () =>
      spawnSync('xclip', ['-o', '-selection', 'clipboard'], { env, encoding: 'utf8', timeout: 5000 }).stdout === chat, 10000);
    const field = await openPalette();
    await field.sendKeys('paste');
    await until('the paste entry', () => present(By.xpath('//div[@role="option"]//span[normalize-space(.)="Paste a chat"]')), 10000);
    await field.sendKeys(Key.ENTER);
    await click('Paste from clipboard');
    await until('the pasted text', async () => (await driver.findElement(By.id('paste-text')).getAttribute('value')).includes('gluten-free'), 10000);
    await zelto.screenshot('paste-dialog');
    await click('Bring it in');
    await until('its hand-off', async () => /Plan a <b>gluten-free<\/b> menu/.test(await text()), 30000);
    // The pasted markup shows as its characters, never as bold text.
    assert.equal(await driver.executeScript('return [...document.querySelectorAll("b")].some((b) => b.textContent === "gluten-free")'), false);
    await zelto.screenshot('pasted-handoff');
  });

  await test('the Projects page lists the seeded project with its branch', async () => {
    await goTo('Projects');
    await until('the project card', async () => /bakery/.test(await text()), 10000);
    await zelto.press(() => driver.findElement(By.css('.project-head')), 'the project card');
    await until('the branch', async () => /feature-oven/.test(await text()), 15000);
    await zelto.screenshot('projects');
  });

  await test('the Activity page shows its history or an honest empty state', async () => {
    await goTo('Activity');
    await until('the page', async () => /What you were doing/.test(await text()), 10000);
    await zelto.settled();
    await zelto.screenshot('activity');
  });

  await test('Settings turns a source off and Home drops its chats', async () => {
    await goTo('Settings');
    await until('the sources', async () => (await driver.findElements(By.css('[role=switch][aria-label^="Read "]'))).length > 0, 15000);
    await zelto.settled();
    await zelto.screenshot('settings');
    await zelto.press(() => driver.findElement(By.xpath('//div[contains(@class,"set-row")][.//span[normalize-space(.)="Claude Code"]]//button[@role="switch"]')), 'the Claude Code switch');
    await until('the source off', () => settingsFile().watch?.sources?.['claude-code'] === false, 10000);
    await zelto.press(() => driver.findElement(By.css('.brand')), 'the Home button');
    await until('Home without the chat', async () => {
      const shown = await text();
      return /All in hand\.|Let’s keep going\./.test(shown) && !/Bakery opening hours|Shop notes|Bread plans/.test(shown);
    }, 10000);
  });
}

finish();
