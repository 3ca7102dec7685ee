// End-to-end tests of the hand-off in the real panel: a Claude Code chat in a
// git project becomes a brief on the Hand-off page, is edited, copied,
// polished by a fake AI provider on loopback, and handed to a terminal agent.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  WORK, byLabel, claudeWriter, clipboardText, fakeAgents, finish, installFakeBrowser, makeHome, startFakeProvider, startOpenbox,
  startZelto, storedPacksOf, test, until,
} from './harness.mjs';

// ---- a fake OpenAI-compatible provider on loopback ----

const brief = {
  title: 'Café booking form',
  goal: 'Finish the café site: the booking form must send its requests by email.',
  state: 'It stopped after the menu page, before wiring the form.',
  done: ['Home page', 'Menu page'],
  next: ['Wire the booking form to the mail endpoint', 'Add the pricing page'],
  rules: ['Use Tailwind for styling'],
  gotchas: [],
  questions: [],
};
let answer = 'prose';
const provider = await startFakeProvider(() => {
  if (answer === 'fail') return null;
  return answer === 'prose'
    ? 'I read the session. The user wants a café site; the booking form is next. Good luck!'
    : 'Here is the handoff:\n```json\n' + JSON.stringify(answer === 'brief' ? brief : answer) + '\n```';
});
const { requests, url: AI_URL } = provider;

// ---- a git project and a real-format Claude Code chat in it ----

const HOME = makeHome('home', {
  onboarded: true,
  ai: { provider: 'custom', models: { custom: 'fake-model' }, baseUrls: { custom: AI_URL } },
});
const PROJECT = path.join(WORK, 'cafe');
fs.mkdirSync(PROJECT, { recursive: true });
fs.writeFileSync(path.join(PROJECT, 'index.html'), '<h1>Café</h1>\n');
fs.writeFileSync(path.join(PROJECT, 'README.md'), '# Café site\n');
const git = (...args) => spawnSync('git', ['-C', PROJECT, ...args], { encoding: 'utf8' });
git('init', '-q', '-b', 'main');
git('-c', 'user.name=Ana', '-c', 'user.email=ana@example.org', 'add', '.');
git('-c', 'user.name=Ana', '-c', 'user.email=ana@example.org', 'commit', '-q', '-m', 'Home page');
fs.writeFileSync(path.join(PROJECT, 'menu.html'), '<h1>Menu</h1>\n');

function writeChat() {
  const { folder, at, line, assistant } = claudeWriter(HOME, PROJECT, 'e2e-cafe');
  const text =
    line({ type: 'user', timestamp: at(30), message: { role: 'user', content: 'Build a website for my café with a menu page and a booking form. Use Tailwind for styling. Never add a cookie banner. My token is sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAAAAAA. Show <img src=x onerror="document.title=\'pwned\'"> as text.' } }) +
    assistant([{ type: 'text', text: 'I will start with the menu page.' }, { type: 'tool_use', id: 't1', name: 'TodoWrite', input: { todos: [
      { content: 'Build the menu page', status: 'completed', activeForm: 'Building the menu page' },
      { content: 'Wire the booking form', status: 'pending', activeForm: 'Wiring the booking form' },
    ] } }], 29) +
    line({ type: 'user', timestamp: at(29), message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: 'Todos updated' }] } }) +
    assistant([{ type: 'tool_use', id: 't2', name: 'Write', input: { file_path: path.join(PROJECT, 'menu.html'), content: '<h1>Menu</h1>\n' } }], 28) +
    line({ type: 'user', timestamp: at(28), message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't2', content: 'File created' }] } }) +
    assistant([{ type: 'text', text: 'The menu page is done. Next I will wire the booking form.' }], 27);
  const file = path.join(folder, 'e2e-cafe.jsonl');
  fs.writeFileSync(file, text);
  return file;
}
const CHAT = writeChat();
installFakeBrowser(HOME);

// Fake agents on PATH and a terminal that records what it is asked to run.
const { log: TERMINAL_LOG, env } = fakeAgents(HOME, ['claude']);

await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, sheetOpen, openHandoff } = zelto ?? {};

// ---- helpers on the page ----

const partHead = (label) =>
  By.xpath(`//div[contains(@class,'part-head')][.//span[contains(@class,'label') and normalize-space(.)=${JSON.stringify(label)}]]`);
const partText = (label) => By.css(`textarea[aria-label=${JSON.stringify(label)}]`);
// Opens a part's card (when it is not open yet) and returns its text area.
const openCard = async (label) => {
  if ((await driver.findElements(partText(label))).length === 0) {
    await zelto.press(() => driver.findElement(partHead(label)), `the part “${label}”`);
  }
  return until(`the text of “${label}”`, async () => (await driver.findElements(partText(label)))[0], 10000);
};
// The value of a part's text, read afresh (the page may draw the card anew).
const cardValue = async (label) => (await openCard(label)).getAttribute('value');
const storedPacks = () => storedPacksOf(HOME);
const clipboard = () => clipboardText(env);
const noBusyBar = () => until('the busy bar to go', async () => (await driver.findElements(By.css('.busy'))).length === 0, 20000);
const pageTitle = () => driver.findElement(By.css('.title-input')).getAttribute('value');

// Opens the Continue dialog from the bottom bar, however it reads (the
// usual app's button names that app once one was chosen).
const openContinueDialog = async () => {
  await zelto.press(
    () => driver.findElement(By.xpath(`//div[contains(@class,'bottom-bar')]//button[normalize-space(.)='Continue in another AI' or @aria-label='Choose another AI']`)),
    'the button that opens the Continue dialog',
  );
  await until('the dialog', async () => (await text()).includes('Continue in…'));
  await zelto.settled();
};

if (driver) {
  await zelto.waitForPage();
  await until('the chat on Home', async () => (await text()).includes('Build a website for my café'), 20000);

  await test('Home → “Review the handoff” shows the goal, the next step and the project’s files', async () => {
    await openHandoff();
    await zelto.settled();
    await zelto.screenshot('handoff-page-top');
    const page = await text();
    assert.match(page, /Build a website for my café with a menu page and a booking form/);
    // One step is left, so the brief points at no further list.
    assert.match(page, /Start with: Wire the booking form\./);
    assert.ok(!page.includes('Then continue down'), 'no pointer at a list that holds only the first step');
    assert.ok(!page.includes('sk-ant-api03-AAAA'), 'the key never shows');
    assert.match(page, /1 password or key found and hidden/);
    // Text from the chat is drawn as text: the markup shows as its characters.
    assert.match(page, /Show <img src=x onerror=/);
    assert.equal(await driver.executeScript('return document.querySelectorAll("img[onerror]").length'), 0);
    assert.notEqual(await driver.getTitle(), 'pwned');
    const files = await cardValue('Files it worked on');
    assert.match(files, new RegExp(`Project folder: \`${PROJECT.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\` · git branch \`main\``));
    assert.match(files, /- `menu\.html` — created/);
    await zelto.screenshot('handoff-page');
  });

  await test('an edited part is kept when the hand-off is opened again, also after a reload', async () => {
    await openHandoff();
    const rules = await openCard('Your rules');
    await rules.clear();
    await rules.sendKeys('- Use Tailwind for styling.\n- Keep the colours warm.');
    await zelto.press(() => driver.findElement(By.css('.title-input')), 'the title field'); // the part loses the focus
    await until('the edit saved', () => storedPacks()[0]?.blocks.some((b) => b.kind === 'rules' && b.body.includes('colours warm')), 5000);
    await openHandoff();
    assert.match(await cardValue('Your rules'), /Keep the colours warm\./);
    await driver.navigate().refresh();
    await zelto.waitForPage();
    await openHandoff();
    assert.match(await cardValue('Your rules'), /Keep the colours warm\./);
  });

  await test('a provider that answers prose leaves the brief as it was and says so', async () => {
    await openHandoff();
    answer = 'prose';
    const asked = requests.length;
    const before = storedPacks()[0];
    await click('Polish with your AI');
    await until('the failure sentence', async () => (await text()).includes('The AI did not return a handoff. Try again or use local mode. Your handoff is unchanged.'), 20000);
    await noBusyBar();
    assert.equal(requests.length, asked + 1);
    const sent = JSON.parse(requests.at(-1).body);
    assert.equal(sent.model, 'fake-model');
    assert.ok(!requests.at(-1).body.includes('sk-ant-api03-AAAA'), 'no key in the AI request');
    assert.equal(storedPacks()[0].mode, before.mode);
    assert.deepEqual(storedPacks()[0].blocks, before.blocks);
  });

  await test('the polish replaces the goal and next step with the provider’s and marks the pack “ai”', async () => {
    await openHandoff();
    answer = 'brief';
    const before = storedPacks()[0]?.updatedAt ?? 0;
    await click('Polish with your AI');
    await until('the polished toast', async () => (await text()).includes('Polished by fake-model.'), 20000);
    await until('the pack saved', () => storedPacks()[0]?.mode === 'ai' && storedPacks()[0].updatedAt > before, 5000);
    const pack = storedPacks()[0];
    const goal = pack.blocks.find((b) => b.kind === 'goal');
    const next = pack.blocks.find((b) => b.kind === 'next');
    assert.equal(goal.source, 'ai');
    assert.ok(goal.body.startsWith(`${brief.goal}\n\nIn the user’s words:`));
    assert.equal(next.body, '1. Wire the booking form to the mail endpoint\n2. Add the pricing page');
    assert.equal(pack.aiModel, 'fake-model');
    assert.match(await text(), /Start with: Wire the booking form to the mail endpoint\./);
  });

  await test('“Continue in another AI” → Copy puts the brief on the clipboard', async () => {
    await openHandoff();
    const title = await pageTitle();
    await openContinueDialog();
    await zelto.screenshot('continue-dialog');
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Copy"]')), 'the Copy tile');
    await until('the result', async () => (await text()).includes('Handoff copied'));
    const copied = await until('the brief on the clipboard', () => {
      const c = clipboard();
      return c.startsWith(`# Continue: ${title}\n`) && c;
    });
    assert.match(copied, /## Rules from the user — follow exactly/);
    assert.ok(!copied.includes('sk-ant-api03-AAAA'));
    await zelto.settled();
    await zelto.screenshot('continue-result');
    await click('Done');
    await until('the dialog to close', async () => !(await sheetOpen()));
  });

  // The chat carries on after the polish: one more request from the user.
  let said = 0;
  const carryOn = (request) => {
    said += 1;
    const record = {
      type: 'user', cwd: PROJECT, gitBranch: 'main', sessionId: 'e2e-cafe', version: '2.0.0', uuid: `later-${said}`,
      timestamp: new Date().toISOString(), message: { role: 'user', content: request },
    };
    fs.appendFileSync(CHAT, JSON.stringify(record) + '\n');
  };
  // Runs Copy from the Continue dialog and returns the result's text and the brief copied.
  const copyRun = async () => {
    await openContinueDialog();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Copy"]')), 'the Copy tile');
    await until('the result', async () => (await text()).includes('Handoff copied'), 30000);
    // The steps as written (textContent): what is drawn may still be scrolling into view.
    const steps = await until('the run’s steps', async () => {
      const t = await driver.findElement(By.css('.sheet .steps')).getAttribute('textContent');
      return t && t.trim() !== '' && t;
    });
    const copied = await until('the brief on the clipboard', () => {
      const c = clipboard();
      return c.startsWith('# Continue: ') && c;
    });
    await click('Done');
    await until('the dialog to close', async () => !(await sheetOpen()));
    return { steps, copied };
  };

  await test('a polished pack whose chat moved on is polished again by the continue run, with what is new', async () => {
    await openHandoff();
    const later = 'Also add a gallery page with photos of the cakes.';
    answer = { ...brief, goal: 'Finish the café site and add the gallery of cakes.' };
    const asked = requests.length;
    carryOn(later);
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 20000);
    const { steps, copied } = await copyRun();
    assert.equal(requests.length, asked + 1, 'the run asked the AI once more');
    assert.ok(requests.at(-1).body.includes('gallery page with photos'), 'the new polish read the chat as it is now');
    assert.match(steps, /Polished again by fake-model/);
    assert.ok(copied.includes('Finish the café site and add the gallery of cakes.'), copied.slice(0, 400));
    assert.ok(copied.includes(later), 'the newest request goes along');
    await until('the pack saved', () => storedPacks()[0]?.mode === 'ai' && !storedPacks()[0].awaitsPolish, 5000);
    assert.equal(storedPacks()[0].aiModel, 'fake-model');
  });

  await test('when the new polish fails, the earlier polish goes with what is new, and the page says so', async () => {
    await openHandoff();
    const later = 'Then add a contact page with the opening hours.';
    answer = 'fail';
    carryOn(later);
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 20000);
    const { steps, copied } = await copyRun();
    assert.match(steps, /Could not polish it again/);
    assert.match(steps, /The handoff keeps the earlier polish and adds what is new\./);
    assert.ok(copied.includes('Finish the café site and add the gallery of cakes.'), 'the earlier polish goes along');
    assert.ok(copied.includes(later), 'the newest request goes along');
    await until('the pack saved', () => storedPacks()[0]?.awaitsPolish === true, 5000);
    assert.equal(storedPacks()[0].mode, 'ai');
    assert.match(await text(), /Polished before the chat moved on — polish again/);
    await zelto.screenshot('polished-before-the-chat-moved-on');
    answer = 'brief';
  });

  // Starting a terminal agent needs the back end's launch_cli; a build
  // without it skips this case and says so.
  const probe = await zelto.invoke('launch_cli', { target: 'claude-code', folder: path.join(WORK, 'nowhere'), prompt: 'x' });
  const launchReady = !String(probe.error ?? '').includes('is not available in this build');
  if (!launchReady) {
    console.log('skip a terminal agent gets the hand-off (launch_cli is not built yet)');
  } else {
    await test('a terminal agent: .zelto/HANDOFF.md written, the agent started with the kick-off', async () => {
      await openHandoff();
      const title = await pageTitle();
      fs.rmSync(TERMINAL_LOG, { force: true });
      await openContinueDialog();
      await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Claude Code"]')), 'the Claude Code tile');
      await until('the result', async () => (await text()).includes('Over to Claude Code'), 15000);
      const written = fs.readFileSync(path.join(PROJECT, '.zelto/HANDOFF.md'), 'utf8');
      assert.ok(written.startsWith(`# Continue: ${title}\n`), written.slice(0, 80));
      const ran = await until('the terminal', () => fs.existsSync(TERMINAL_LOG) && fs.readFileSync(TERMINAL_LOG, 'utf8'), 10000);
      const kickoff =
        'Continue the task in this project. Your full brief from the previous AI is in .zelto/HANDOFF.md. ' +
        'Read it, then start right away on “Your next step”. Don’t redo finished work.';
      const args = ran.split('\n');
      // The agent and its kick-off reach the terminal as arguments of their own.
      assert.ok(args.some((a) => a.endsWith('/bin/claude')), ran);
      assert.ok(args.includes(kickoff), ran);
      assert.ok(!written.includes('sk-ant-api03-AAAA'));
      assert.match(await text(), /Started Claude Code in a new terminal/);
      await click('Done');
      // The usual app is offered from now on.
      await until('the one-tap button', async () => (await driver.findElements(byLabel('Continue in Claude Code'))).length > 0);
    });
  }
}

provider.close();
finish();
