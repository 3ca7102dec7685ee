// End-to-end test of the setup screen under a real pointer: a double click
// on "Next", made by the X server's pointer, moves one step, so the AI step
// is never skipped.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { byLabel, envFor, finish, makeHome, panelWindow, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

const HOME = makeHome('home', { onboarded: false });
writeClaudeSession(HOME, 'e2e-setup', 'A chat to be found', 3);

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text } = zelto ?? {};

// A double click of the X pointer on the button: two presses in one go, as a person makes them.
const doubleClick = async (label) => {
  const el = await until(`“${label}” to take presses`, async () => {
    const [found] = await driver.findElements(byLabel(label));
    if (!found) return null;
    const ok = await driver.executeScript('return !arguments[0].disabled', found);
    return ok ? found : null;
  }, 10000);
  await zelto.settled();
  const box = await driver.executeScript(
    'const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
    el,
  );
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
    await until('the chats found', async () => /Found 1 AI chat/.test(await text()), 20000);

    const steps = [
      ['Found 1 AI chat', 'Where should the button sit?'],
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
}

finish();
