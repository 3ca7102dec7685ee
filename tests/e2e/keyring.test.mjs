// Saving an API key while the keyring never answers: a process owns the
// Secret Service's name on this file's session bus and takes every call
// without a reply. The panel stays up, the typed key stays in its field with
// progress shown until the keyring's answer (a time-out) arrives, and the
// answer says so.
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { envFor, finish, makeHome, namedWindow, startOpenbox, startSilentKeyring, startZelto, test, until } from './harness.mjs';

const HOME = makeHome('home');
const env = envFor(HOME);
await startOpenbox(env);
const keyring = await startSilentKeyring(env);
const zelto = keyring ? await startZelto(env) : null;
const { driver, click, present } = zelto ?? {};

const KEY = 'sk-e2e-silent-keyring-0123456789';
const field = () => driver.findElement(By.id('ai-key'));
const fieldValue = async () => (await field()).getAttribute('value');
// The panel's page still answers a script and its window is still mapped.
const panelUp = async () => {
  const alive = await driver.executeScript('return typeof window.__ZELTO__').then((t) => t === 'object', () => false);
  return alive && Boolean(namedWindow('Zelto')?.viewable);
};

if (driver) {
  await zelto.waitForPage();

  await test('a key saved while the keyring never answers stays in its field until the answer, and the panel stays up', async () => {
    await zelto.press(() => driver.findElement(By.css('[aria-label="More"]')), 'the menu button');
    await click('Settings');
    await zelto.press(
      () => driver.findElement(By.xpath('//div[contains(@class,"providers")]/button[starts-with(normalize-space(.),"OpenAI")]')),
      'the OpenAI provider',
    );
    await until('the key field', () => present(By.id('ai-key')), 10000);
    await (await field()).sendKeys(KEY);
    // Every toast the page shows from here on, kept in the page: the answer's
    // toast stays 7 s, which a look delayed by a loaded machine could miss.
    await driver.executeScript(`
      window.__toastsSeen = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll('.toast')) {
          if (!window.__toastsSeen.includes(t.textContent)) window.__toastsSeen.push(t.textContent);
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    const toastsSeen = () => driver.executeScript('return window.__toastsSeen.join(" | ")');
    const saved = Date.now();
    await click('Save');

    // While the keyring is asked, the key stays where it was typed and the
    // button shows that it waits.
    await until('the save to show progress', () =>
      driver.executeScript(`return [...document.querySelectorAll('button')].some((b) => b.getAttribute('aria-busy') === 'true' && b.querySelector('.spin'))`),
    10000);
    assert.equal(await fieldValue(), KEY, 'the key field emptied before the keyring answered');

    // The answer: the keyring did not answer. Until then, every look finds
    // the panel up and the key still typed.
    let looks = 0;
    await until('the keyring’s answer', async () => {
      assert.ok(await panelUp(), `the panel went ${Math.round((Date.now() - saved) / 1000)} s after Save`);
      const seen = await toastsSeen();
      if (/Could not save to the keyring/.test(seen)) return true;
      assert.equal(seen, '', 'the page said something else');
      assert.equal(await fieldValue(), KEY, 'the key field emptied before the keyring answered');
      looks++;
      return false;
    }, 120000).catch(async (error) => {
      throw new Error(`${error.message}; toasts seen: "${await toastsSeen()}"; Save busy: ${await driver.executeScript(
        `return [...document.querySelectorAll('button')].some((b) => b.getAttribute('aria-busy') === 'true')`)}`);
    });
    assert.ok(looks > 0);
    assert.match(await toastsSeen(), /Could not save to the keyring: the keyring did not answer/);
    // Nothing was saved, so the key is still there to save again.
    assert.equal(await fieldValue(), KEY);
    await zelto.screenshot('keyring-silent-save');

    // The panel outlives the given-up call: later commands are answered
    // until well past the time the panel used to go (up to 61 s after Save).
    await until('75 s after Save', async () => {
      assert.ok(await panelUp(), `the panel went ${Math.round((Date.now() - saved) / 1000)} s after Save`);
      const r = await zelto.invoke('dock_state');
      assert.equal(r.ok, true, JSON.stringify(r));
      return Date.now() - saved > 75000;
    }, 60000);
  });
}

// The program goes before its keyring: a call still under way would
// otherwise have the bus start a real keyring for it.
await driver?.quit().catch(() => {});
finish();
