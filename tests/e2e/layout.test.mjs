// End-to-end tests of how the panel is drawn: the Hand-off page's Continue
// bar is painted on the X screen (the webview draws in software here, as on a
// machine without GPU acceleration), and at the narrowest, the usual and a
// wide panel no element runs out of its box.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  WORK, buildXHelper, byLabel, envFor, finish, makeHome, panelWindow, screenRect, shareOf, startOpenbox, startZelto, test, until,
  claudeWriter,
} from './harness.mjs';

const HELPER = buildXHelper();

const MINT = [0x7e, 0xe0, 0xc3];

// ---- a chat that stopped at its usage limit, long enough to scroll ----

const HOME = makeHome('home', { onboarded: true, projects: [] });
const PROJECT = path.join(WORK, 'a-project-folder-with-a-rather-long-name-for-a-narrow-panel');
fs.mkdirSync(PROJECT, { recursive: true });
fs.writeFileSync(path.join(PROJECT, 'README.md'), '# Long\n');
{
  const { folder, at, line, assistant, notice } = claudeWriter(HOME, PROJECT, 'e2e-long');
  const todos = Array.from({ length: 12 }, (_, i) => ({
    content: `Step ${i + 1}: rework the component_with_an_unusually_long_identifier_number_${i} so that it renders`,
    status: i < 4 ? 'completed' : 'pending',
    activeForm: `Working on step ${i + 1}`,
  }));
  let text =
    line({ type: 'summary', summary: 'A very long title for a hand-off that will not fit into a narrow panel at all, not even close' }) +
    line({ type: 'user', timestamp: at(40), message: { role: 'user', content: 'Supercalifragilisticexpialidociously-long-words-without-any-break-at-all-in-them-so-they-must-be-cut-somewhere please rebuild the dashboard. '.repeat(4) } }) +
    assistant([{ type: 'tool_use', id: 't1', name: 'TodoWrite', input: { todos } }], 39) +
    line({ type: 'user', timestamp: at(39), message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: 'Todos updated' }] } });
  for (let i = 0; i < 14; i++) {
    const file = path.join(PROJECT, `src/components/deeply/nested/folder/structure/Component${i}WithAVeryLongName.tsx`);
    text +=
      assistant([{ type: 'tool_use', id: `w${i}`, name: 'Write', input: { file_path: file, content: 'x' } }], 38 - i) +
      line({ type: 'user', timestamp: at(38 - i), message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: `w${i}`, content: 'File created' }] } });
  }
  text += notice('Claude AI usage limit reached. 5-hour limit reached ∙ resets 3pm', 2);
  fs.writeFileSync(path.join(folder, 'e2e-long.jsonl'), text);
}

const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, sheetOpen, closeSheet, openContinue, setWidth } = zelto ?? {};
const openHandoff = async () => {
  await zelto.openHandoff();
  await zelto.settled();
};
const goTo = async (page) => {
  await closeSheet();
  await zelto.press(() => driver.findElement(By.css('[aria-label="More"]')), 'the menu button');
  await click(page);
  await until(`the ${page} page`, async () => (await driver.findElements(By.css(`.page.${page.toLowerCase()}`))).length > 0, 10000);
  await zelto.settled();
};

// Every element of the panel that is wider than its box, cut without an
// ellipsis, or a one-line label broken over two lines.
const overflowProblems = () =>
  driver.executeScript(`
    const problems = [];
    const name = (el) => el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).join('.') : '') +
      ' “' + (el.innerText ?? el.value ?? '').trim().slice(0, 30) + '”';
    const scrollsSideways = (el) => {
      for (let p = el.parentElement; p; p = p.parentElement) {
        const o = getComputedStyle(p).overflowX;
        if (o === 'auto' || o === 'scroll') return true;
      }
      return false;
    };
    const oneLine = '.tag, .btn, .chip, .seg button, .when, .kbd, .live, .link-btn, .tile .name, .part .peek, .back';
    for (const el of document.querySelectorAll('.app *')) {
      if (!(el instanceof HTMLElement) || el.closest('[aria-hidden="true"]')) continue;
      const cs = getComputedStyle(el);
      if (cs.display === 'none' || cs.visibility === 'hidden') continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const parent = el.parentElement;
      if (parent && !scrollsSideways(el)) {
        const p = parent.getBoundingClientRect();
        if (r.left < p.left - 1 || r.right > p.right + 1) {
          problems.push(name(el) + ' is ' + Math.round(r.width) + ' px wide, out of ' + name(parent) + ' of ' + Math.round(p.width) + ' px');
        }
      }
      const holdsText = el.tagName === 'INPUT' || [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (holdsText && (cs.overflowX === 'hidden' || cs.overflowX === 'clip' || el.tagName === 'INPUT') &&
          el.scrollWidth > el.clientWidth + 1 && cs.textOverflow !== 'ellipsis' && document.activeElement !== el) {
        problems.push(name(el) + ' is cut without an ellipsis (' + el.scrollWidth + ' in ' + el.clientWidth + ')');
      }
      if (el.matches(oneLine) && holdsText) {
        // The lines its own text takes: a piece that starts below the last
        // one's bottom starts a new line.
        const rects = [];
        for (const n of el.childNodes) {
          if (n.nodeType !== 3 || n.textContent.trim() === '') continue;
          const range = document.createRange();
          range.selectNodeContents(n);
          rects.push(...[...range.getClientRects()].filter((q) => q.width > 0));
        }
        rects.sort((a, b) => a.top - b.top);
        let lines = 0;
        let bottom = -Infinity;
        for (const q of rects) {
          if (q.top >= bottom - 1) lines++;
          bottom = Math.max(bottom, q.bottom);
        }
        if (lines > 1) problems.push(name(el) + ' breaks over ' + lines + ' lines');
      }
    }
    return problems;`);

if (driver) {
  await zelto.waitForPage();
  await until('the chat on Home', async () => (await text()).includes('A very long title for a hand-off'), 20000);

  await test('the Continue bar is painted on the screen, at the top and the bottom of a long hand-off that hit its limit', async () => {
    await setWidth(440);
    await openHandoff();
    assert.match(await text(), /An AI stopped/);
    const bar = () => driver.findElement(byLabel('Continue in another AI'));
    for (const where of ['top', 'bottom']) {
      // Scrolled with the mouse wheel, as a person does.
      const panelNow = panelWindow();
      spawnSync('xdotool', ['mousemove', String(panelNow.x + 200), String(panelNow.y + 400)]);
      await until(`the page scrolled to the ${where}`, () => {
        spawnSync('xdotool', ['click', '--repeat', '5', where === 'top' ? '4' : '5']);
        return driver.executeScript(
          `const s = document.querySelector('.scroll'); return ${where === 'top' ? 's.scrollTop === 0' : 's.scrollTop + s.clientHeight >= s.scrollHeight - 1'};`,
        );
      }, 15000);
      await zelto.settled();
      const scrolls = await driver.executeScript('const s = document.querySelector(".scroll"); return s.scrollHeight > s.clientHeight + 200;');
      assert.ok(scrolls, 'the page is long enough to scroll');
      const box = await driver.executeScript(
        'const r = arguments[0].getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height, vh: innerHeight };',
        await bar(),
      );
      assert.ok(box.y + box.h <= box.vh + 1 && box.y >= box.vh - 120, `the bar stands at the bottom of the panel: ${JSON.stringify(box)}`);
      const panel = panelWindow();
      // The middle of the button, away from its rounded ends and its label.
      const rect = { x: panel.x + Math.round(box.x + 24), y: panel.y + Math.round(box.y + 6), w: 40, h: Math.round(box.h - 12) };
      let share = 0;
      await until(`the button's mint fill on the screen (${where}; last share ${share})`, () => {
        share = shareOf(screenRect(HELPER, rect.x, rect.y, rect.w, rect.h), MINT);
        return share > 0.6;
      }, 10000).catch(async (error) => {
        await zelto.screenshot(`continue-bar-${where}-missing`);
        throw error;
      });
    }
  });

  // A hand-off entry for the Activity page, its time "just now".
  await test('a Copy run from the narrow panel writes its entry', async () => {
    await setWidth(380);
    await openHandoff();
    await openContinue();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Copy"]')), 'the Copy tile');
    await until('the result', async () => (await text()).includes('Handoff copied'), 15000);
    await click('Done');
    await until('the dialog to close', async () => !(await sheetOpen()));
  });

  for (const width of [380, 440, 720]) {
    await test(`at ${width} px no element is wider than its box`, async () => {
      await setWidth(width);
      const found = {};
      const look = async (what, shot) => {
        await zelto.settled();
        const problems = await overflowProblems();
        if (problems.length > 0) found[what] = problems;
        if (width === 380 && shot) await zelto.screenshot(`narrow-380-${shot}`);
        if (width === 440 && shot) await zelto.screenshot(`usual-440-${shot}`);
      };
      await openHandoff();
      await look('Hand-off page', 'handoff');
      await zelto.press(() => driver.findElement(By.xpath('//div[contains(@class,"part-head")][.//span[normalize-space(.)="Files it worked on"]]')), 'a part');
      await look('Hand-off page with a part open');
      await openContinue();
      await look('Continue dialog', 'continue');
      await closeSheet();
      await zelto.press(() => driver.findElement(By.css('.brand')), 'the Home button');
      await until('Home', async () => (await driver.findElements(By.css('.page.handoff'))).length === 0);
      await look('Home', 'home');
      await goTo('Settings');
      await look('Settings', 'settings');
      await goTo('Activity');
      await until('the hand-off entry', async () => (await driver.findElements(By.css('.tl-item'))).length > 0, 10000);
      await look('Activity', 'activity');
      await goTo('Projects');
      await look('Projects');
      // One line, so that the whole list is reported.
      if (Object.keys(found).length > 0) throw new Error(`elements out of their box: ${JSON.stringify(found)}`);
    });
  }
}

finish();
