// End-to-end test of the setup screen under a real pointer: a double click
// on "Next", made by the X server's pointer, moves one step, so the AI step
// is never skipped.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { byLabel, envFor, finish, makeHome, panelWindow, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

const HOME = makeHome('home', { onboarded: false });
writeClaudeSession(HOME, 'e2e-setup', 'A chat to be found', 3);
// Chats enough that Home has rows under the last step's buttons at 380 px.
for (let i = 0; i < 9; i++) writeClaudeSession(HOME, `e2e-more-${i}`, `Another chat number ${i}`, 20 + i);

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text } = zelto ?? {};

// A double click of the X pointer on the button: two presses in one go, as a person makes them.
// The button is looked up afresh on every look (the page may draw it anew, after the dock's
// width changed say) and pressed where it has stood still for two looks.
const doubleClick = async (label) => {
  await zelto.settled();
  const box = await until(`“${label}” to take presses`, async () => {
    try {
      const [found] = await driver.findElements(byLabel(label));
      if (!found) return null;
      return await driver.executeScript(
        `const el = arguments[0];
         if (!el.isConnected || el.disabled) return null;
         const r = el.getBoundingClientRect();
         if (r.width === 0 || r.height === 0) return null;
         const where = [r.left, r.top, r.width, r.height].map(Math.round).join(',');
         const still = el.__zeltoWhere === where;
         el.__zeltoWhere = where;
         return still ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`,
        found,
      );
    } catch (error) {
      if (error?.name === 'StaleElementReferenceError' || error?.name === 'NoSuchElementError') return null;
      throw error;
    }
  }, 10000);
  const panel = panelWindow();
  const x = String(Math.round(panel.x + box.x));
  const y = String(Math.round(panel.y + box.y));
  const out = spawnSync('xdotool', ['mousemove', '--sync', x, y, 'click', '--repeat', '2', '--delay', '90', '1'], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
};

if (driver) {
  await zelto.waitForPage();

  await test('a real double click on Next moves one step at a time and never skips the AI step', async () => {
    await until('the setup screen', async () => (await driver.findElements(By.css('[aria-label="Set up Zelto"]'))).length > 0, 20000);
    await zelto.press(() => driver.findElement(byLabel('Let’s set it up')), 'the start button');
    await until('the chats found', async () => /Found 10 AI chats/.test(await text()), 20000);

    const steps = [
      ['Found 10 AI chats', 'Where should the button sit?'],
      ['Where should the button sit?', 'Ready, and light.'],
      ['Ready, and light.', 'Even smarter?'],
    ];
    for (const [from, to] of steps) {
      assert.match(await text(), new RegExp(from.replace(/[.?]/g, '\\$&')));
      await doubleClick('Next');
      await until(`the step “${to}”`, async () => (await text()).includes(to), 10000).catch(async (error) => {
        await zelto.screenshot('onboarding-double-click-failed');
        throw new Error(`${error.message}; the page reads: ${(await text()).slice(0, 300)}`);
      });
      // The pause after the step change is over: a second press has been taken or refused by now.
      await until('the pause after the step change', async () => (await driver.findElements(By.css('.setup .settling'))).length === 0, 10000);
      await zelto.settled();
      assert.ok((await text()).includes(to), `still on “${to}” after the double click`);
    }
    assert.doesNotMatch(await text(), /all set\./);
    await zelto.screenshot('onboarding-after-double-clicks');
  });

  await test('a real double click on “Go to Zelto” at 380 px opens no chat nobody picked', async () => {
    const r = await zelto.invoke('dock_set', { side: 'right', width: 380 });
    assert.equal(r.ok, true, JSON.stringify(r));
    await until('the page 380 px wide', () => driver.executeScript('return window.innerWidth === 380'), 10000);
    await until('the step “Even smarter?”', async () => (await text()).includes('Even smarter?'), 10000);
    await doubleClick('Continue without');
    await until('the last step', async () => (await text()).includes('all set.'), 10000);
    await until('the pause after the step change', async () => (await driver.findElements(By.css('.setup .settling'))).length === 0, 10000);
    let under = '';
    await until('Home’s rows under the setup screen', async () => {
      // What lies under the button once the setup screen is gone: a Home control.
      under = await driver.executeScript(`
        const b = [...document.querySelectorAll('.setup button')].find((x) => x.textContent.trim() === 'Go to Zelto');
        const setup = document.querySelector('.setup');
        const r = b.getBoundingClientRect();
        setup.style.visibility = 'hidden';
        const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        setup.style.visibility = '';
        return el ? el.tagName + '.' + el.className + ' ' + (el.textContent || '').slice(0, 40) + ' at ' + Math.round(r.top) + '/' + innerHeight + ' rows ' + document.querySelectorAll('.list .item').length : 'nothing';`);
      return driver.executeScript(`
        const b = [...document.querySelectorAll('.setup button')].find((x) => x.textContent.trim() === 'Go to Zelto');
        const setup = document.querySelector('.setup');
        const r = b.getBoundingClientRect();
        setup.style.visibility = 'hidden';
        const under = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        setup.style.visibility = '';
        return !!under?.closest('.page button, .page [role="button"]');`);
    }, 20000).catch((error) => {
      throw new Error(`${error.message}; under the button: ${under}`);
    });
    await zelto.screenshot('onboarding-done-380');
    await driver.executeScript(`window.__moves = 0; window.addEventListener('mousemove', () => { window.__moves++; }, true);`);
    await doubleClick('Go to Zelto');
    await until('the setup screen to go', async () => (await driver.findElements(By.css('.setup'))).length === 0, 10000);
    await driver.executeScript('window.__moves = 0');
    // A move of the pointer after the clicks: once the page has it, it has both clicks too.
    const panel = panelWindow();
    spawnSync('xdotool', ['mousemove', '--sync', String(panel.x + 20), String(panel.y + 20)], { encoding: 'utf8' });
    await until('the pointer’s move after the clicks', () => driver.executeScript('return window.__moves > 0'), 10000);
    await zelto.settled();
    assert.equal((await driver.findElements(By.css('.page.handoff'))).length, 0, 'no Hand-off page opened');
    assert.equal((await driver.findElements(By.css('.busy'))).length, 0, 'no chat is being read');
    assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0, 'no dialog opened');
    assert.equal(await driver.executeScript('return !!document.querySelector(".page .hero")'), true, 'Home shows');
  });
}

finish();
