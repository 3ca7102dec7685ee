// End-to-end tests of the panel's other pages in the real program: a first
// start walks through onboarding, Settings switches a source off, Ctrl+K finds
// a chat by a word inside it, the Paste dialog brings in a chat from the
// clipboard, and Projects and Activity show the user's folders and history.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, Key } from 'selenium-webdriver';
import {
  WORK, envFor, finish, makeHome, startOpenbox, startZelto, test, track, until, writeClaudeSession,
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
// A word that only the transcript's body holds, for the content search.
const other = writeClaudeSession(HOME, 'e2e-notes', 'Shop notes', 50, PROJECT);
fs.appendFileSync(
  other,
  JSON.stringify({ type: 'user', cwd: PROJECT, timestamp: new Date(Date.now() - 50 * 60000).toISOString(),
                   message: { role: 'user', content: 'Remember the quokkabread recipe for Sunday.' } }) + '\n',
);
fs.utimesSync(other, new Date(Date.now() - 50 * 60000), new Date(Date.now() - 50 * 60000));

const env = envFor(HOME);
// The test's own keyring on this file's private session bus.
const keyring = spawnSync('sh', ['-c', "printf 'zelto-e2e' | gnome-keyring-daemon --unlock --components=secrets"], { env, encoding: 'utf8' });
const hasKeyring = keyring.status === 0;
await startOpenbox(env);
const zelto = await startZelto(env);
const driver = zelto?.driver;

const text = () => driver.executeScript('return document.body.innerText');
const byText = (tag, label) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(label)}]`);
const click = async (label, tag = 'button') => {
  await until(`“${label}”`, async () => (await driver.findElements(byText(tag, label))).length > 0, 15000);
  const el = await driver.findElement(byText(tag, label));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', el);
  await el.click();
};
const settingsFile = () => {
  try {
    return JSON.parse(fs.readFileSync(path.join(HOME, '.local/share/com.zelto.app/settings.json'), 'utf8'));
  } catch {
    return {};
  }
};
const goTo = async (page) => {
  await driver.findElement(By.css('[aria-label="More"]')).click();
  await click(page);
};

if (driver) {
  await zelto.waitForPage();

  await test('a first start shows onboarding; its steps set the edge, autostart and a key and end on Home', async () => {
    await until('the setup screen', async () => (await driver.findElements(By.css('[role=dialog][aria-label="Set up Zelto"]'))).length > 0, 20000);
    await zelto.screenshot('onboarding-welcome');
    await click('Let’s set it up');
    await until('the chats found', async () => /Found 2 AI chats/.test(await text()), 20000);
    await zelto.screenshot('onboarding-found');
    await click('Next');
    await driver.findElement(By.xpath('//button[contains(., "Left edge")]')).click();
    await until('the dock on the left', () => settingsFile().dock?.side === 'left', 10000);
    await click('Next');
    await click('Next');
    await until('the autostart entry', () => fs.existsSync(path.join(HOME, '.config/autostart/com.zelto.app.desktop')), 10000);
    await click('Anthropic');
    await driver.findElement(By.css('input[type=password]')).sendKeys('sk-ant-e2e-secret-0123456789');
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
    // Section titles are shown in capitals, and innerText reports them so.
    await until('Home', async () => /Recent chats/i.test(await text()), 10000);
    assert.equal(settingsFile().onboarded, true);
    await zelto.screenshot('home-after-onboarding');
  });

  await test('Ctrl+K with a word inside a transcript lists that chat, and Enter opens its hand-off', async () => {
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
    const field = await driver.findElement(By.css('.palette input'));
    await field.sendKeys('quokkabread');
    await until('the content hit', async () => (await driver.findElements(By.xpath('//div[contains(@class,"palette")]//span[normalize-space(.)="Shop notes"]'))).length > 0, 10000);
    await zelto.screenshot('palette');
    await field.sendKeys(Key.ENTER);
    await until('the hand-off of “Shop notes”', async () => (await driver.findElements(By.css('.page.handoff'))).length > 0, 15000);
    await zelto.screenshot('palette-handoff');
    assert.match(await text(), /Please work on: Shop notes\./);
    // A part shows only its opening lines; opened, it holds the whole request,
    // the later one with the word among it.
    const goal = await driver.findElement(By.xpath('//div[contains(@class,"part-head")][.//span[normalize-space(.)="What you asked"]]'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', goal);
    await goal.click();
    await until('the whole request', async () => {
      const areas = await driver.findElements(By.css('textarea[aria-label="What you asked"]'));
      return areas.length > 0 && (await areas[0].getAttribute('value')).includes('Remember the quokkabread recipe for Sunday.');
    }, 10000);
  });

  await test('the Paste dialog brings in a chat copied to the clipboard', async () => {
    const chat = 'You said:\nPlan a <b>gluten-free</b> menu for the bakery\nChatGPT said:\nHere is menu.html with six breads.';
    const xclip = track(spawn('xclip', ['-selection', 'clipboard', '-loops', '3'], { env, stdio: ['pipe', 'ignore', 'ignore'] }));
    xclip.stdin.end(chat);
    await delay(500);
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'k'));
    await driver.findElement(By.css('.palette input')).sendKeys('paste');
    await driver.findElement(By.css('.palette input')).sendKeys(Key.ENTER);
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
    await driver.findElement(By.css('.project-head')).click();
    await until('the branch', async () => /feature-oven/.test(await text()), 15000);
    await zelto.screenshot('projects');
  });

  await test('the Activity page shows its history or an honest empty state', async () => {
    await goTo('Activity');
    await until('the page', async () => /What you were doing/.test(await text()), 10000);
    await zelto.screenshot('activity');
  });

  await test('Settings turns a source off and Home drops its chats', async () => {
    await goTo('Settings');
    await until('the sources', async () => (await driver.findElements(By.css('[role=switch][aria-label^="Read "]'))).length > 0, 15000);
    await zelto.screenshot('settings');
    const sw = await driver.findElement(By.xpath('//div[contains(@class,"set-row")][.//span[normalize-space(.)="Claude Code"]]//button[@role="switch"]'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', sw);
    await sw.click();
    await until('the source off', () => settingsFile().watch?.sources?.['claude-code'] === false, 10000);
    await driver.findElement(By.css('.brand')).click();
    await until('Home without the chat', async () => {
      const shown = await text();
      return /All in hand\.|Let’s keep going\./.test(shown) && !/Bakery opening hours|Shop notes/.test(shown);
    }, 10000);
  });
}

finish();
