// End-to-end tests of the hand-off in the real panel: a Claude Code chat in a
// git project becomes a brief on the Hand-off page, is edited, copied,
// polished by a fake AI provider on loopback, and handed to a terminal agent.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  WORK, ZELTO, byLabel, claudeWriter, clipboardText, setClipboardText, dataDir, fakeAgents, finish, installFakeBrowser, makeHome, panelWindow,
  startFakeProvider, startOpenbox, startZelto, storedPacksOf, test, until,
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
// answer 'late': the provider answers when the test settles `lateAnswer` (with a brief).
let lateAnswer = null;
let lateAsked = false;
const provider = await startFakeProvider(async () => {
  if (answer === 'fail') return null;
  if (answer === 'late') {
    lateAsked = true;
    return 'Here is the handoff:\n```json\n' + JSON.stringify(await lateAnswer) + '\n```';
  }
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
// A hidden panel is looked at for release 3 s after it hides, not 45 s.
const zelto = await startZelto(env, ['--idle-release-ms-for-tests=3000']);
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
// Keys that type `text` as a person does: the driver types a line feed as
// no key at all, so each line break is the Enter key.
const keysOf = (text) => text.split('\n').flatMap((line, i) => (i === 0 ? [line] : [Key.ENTER, line]));
// Replaces a text area's text by typing over all of it, without the field
// losing the focus in between (clearing it would blur it, save an empty part
// and race the typing). Control is let go only at the end of a call, so the
// selection is a call of its own.
const typeOver = async (area, text) => {
  await area.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await area.sendKeys(...keysOf(text));
};
const storedPacks = () => storedPacksOf(HOME);
// The stored pack before the polish asked held no question either: only a
// pack saved after the last answer (at `clicked`) tells the answers saved.
const answersSaved = (clicked) =>
  until('the answers saved', () => {
    const pack = storedPacks()[0];
    return pack !== undefined && pack.updatedAt >= clicked && !pack.pendingParts;
  }, 5000);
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
    await typeOver(rules, '- Use Tailwind for styling.\n- Keep the colours warm.');
    await zelto.press(() => driver.findElement(By.css('.title-input')), 'the title field'); // the part loses the focus
    await until('the edit saved', () => storedPacks()[0]?.blocks.some((b) => b.kind === 'rules' && b.body === '- Use Tailwind for styling.\n- Keep the colours warm.'), 5000);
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

  await test('the polish over the rules the user edited: “Your rules” once, the user’s, and the polish’s version asked about', async () => {
    await openHandoff();
    const pack = storedPacks()[0];
    assert.deepEqual(pack.blocks.filter((b) => b.kind === 'rules').map((b) => b.source), ['user']);
    assert.equal(await driver.executeScript(`return [...document.querySelectorAll('.part .label')].filter((l) => l.textContent === 'Your rules').length`), 1);
    assert.match(await cardValue('Your rules'), /Keep the colours warm\./);
    assert.match(await text(), /The polish wrote a new “Your rules” after you edited it\. Use the new version or keep yours\?/);
    await zelto.screenshot('polish-asks-about-your-rules');
    const clicked = Date.now();
    await click('Keep mine');
    await answersSaved(clicked);
    assert.deepEqual(storedPacks()[0].blocks.filter((b) => b.kind === 'rules').map((b) => b.source), ['user']);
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
    assert.equal(copied.split('## Rules from the user — follow exactly').length - 1, 1, copied);
    assert.equal(copied.split('Keep the colours warm.').length - 1, 1, copied);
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
    setClipboardText(env, 'nothing copied yet');
    await until('the clipboard cleared', () => clipboard() === 'nothing copied yet');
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

  // The user's line in the polished "Still to do", and how often a text holds it.
  const MINE = 'Ask Ana which cake photos go in the gallery.';
  const times = (whole, part) => whole.split(part).length - 1;
  const storedNext = () => storedPacks()[0]?.blocks.filter((b) => b.kind === 'next') ?? [];
  // Adds a line to the open card's text and lets the card save it.
  const addLine = async (label, line) => {
    // The card's text once it is drawn: on a busy machine a card drawn anew
    // after a polish can be read before its text is in it, and the line
    // would then replace the part instead of ending it.
    const before = await until(`the text of “${label}” drawn`, async () => (await cardValue(label)) || null);
    await typeOver(await openCard(label), `${before}\n${line}`);
    await zelto.press(() => driver.findElement(By.css('.title-input')), 'the title field'); // the part loses the focus
    return `${before}\n${line}`;
  };
  // Waits for the polish's question about `label`, then keeps the user's
  // version of every part asked about.
  const keepMine = async (label) => {
    await until('the question', async () => (await text()).includes(`The polish wrote a new “${label}” after you edited it.`), 30000);
    let clicked = Date.now();
    while (await zelto.present(byLabel('Keep mine'))) {
      const left = (await driver.findElements(byLabel('Keep mine'))).length;
      clicked = Date.now();
      await click('Keep mine');
      await until('the answer taken', async () => (await driver.findElements(byLabel('Keep mine'))).length < left, 5000);
    }
    await answersSaved(clicked);
  };

  await test('an edit to a polished part is the user’s: the next polish keeps it and asks', async () => {
    await openHandoff();
    await noBusyBar();
    // Polished now, with nothing of the user's in "Still to do".
    await click('Polish with your AI');
    await until('the polished toast', async () => (await text()).includes('Polished by fake-model.'), 20000);
    await until('the polished part saved', () => storedNext()[0]?.source === 'ai' && !storedPacks()[0].awaitsPolish, 5000);
    const edited = await addLine('Still to do', MINE);
    await until('the edit saved as the user’s', () => storedNext().some((b) => b.source === 'user' && b.body.includes(MINE)), 5000);
    assert.equal(storedNext().find((b) => b.source === 'user').body, edited, 'the line is a line of its own that ends the part');
    answer = { ...brief, next: ['Test the booking form on a phone'] };
    await click('Polish with your AI');
    await keepMine('Still to do');
    assert.equal(storedNext().length, 1);
    assert.ok(storedNext()[0].body.includes(MINE), storedNext()[0].body);
    const { copied } = await copyRun();
    assert.equal(times(copied, MINE), 1, copied);
    assert.equal(times(copied, '## Still to do'), 1, copied);
  });

  await test('the continue run’s polish after the chat moved on hands off the user’s line, once, with what is new', async () => {
    await openHandoff();
    const later = 'Then put the cake photos in a carousel.';
    answer = { ...brief, next: ['Build the carousel'] };
    const asked = requests.length;
    carryOn(later);
    await until('the page to say the chat moved on', async () => (await text()).includes('The chat has moved on since this handoff was made.'), 20000);
    const { steps, copied } = await copyRun();
    assert.equal(requests.length, asked + 1, 'the run polished again');
    assert.match(steps, /Polished again by fake-model/);
    assert.equal(times(copied, MINE), 1, copied);
    assert.ok(!copied.includes('Build the carousel'), 'the user’s part goes as the user left it');
    assert.ok(copied.includes(later), 'the newest request goes along');
  });

  await test('an edit made while the polish runs is kept, and the polish’s version asked about', async () => {
    await openHandoff();
    let release;
    const late = new Promise((resolve) => (release = resolve));
    answer = 'late';
    lateAnswer = late;
    const LATER = 'Check the booking e-mails reach Ana.';
    await click('Polish with your AI');
    await until('the provider asked', () => lateAsked, 20000);
    await addLine('Still to do', LATER);
    await until('the edit saved', () => storedNext().some((b) => b.body.includes(LATER)), 5000);
    release({ ...brief, next: ['Ship it'] });
    await keepMine('Still to do');
    assert.equal(storedNext().length, 1);
    assert.ok(storedNext()[0].body.includes(LATER) && storedNext()[0].body.includes(MINE), storedNext()[0].body);
    answer = 'brief';
  });

  await test('a polish still running when the hidden panel’s idle time ends lands, and shows when the panel is shown again', async () => {
    await openHandoff();
    const log = path.join(dataDir(HOME), 'zelto.log');
    const waited = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '').includes('the hidden panel is kept: a call of the page waits for its answer');
    const GOAL = 'Finish the café site before the summer menu.';
    let release;
    lateAnswer = new Promise((resolve) => (release = resolve));
    lateAsked = false;
    answer = 'late';
    await click('Polish with your AI');
    await until('the provider asked', () => lateAsked, 20000);
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await until('the panel hidden', () => panelWindow() && !panelWindow().viewable);
    // The idle time ends while the provider still works: the page is kept for the answer.
    await until('the release put off for the polish', waited, 20000);
    release({ ...brief, goal: GOAL });
    await until('the polish stored while the panel is hidden', () => storedPacks()[0]?.blocks.some((b) => b.kind === 'goal' && b.body.startsWith(GOAL)), 30000);
    const shown = spawnSync(ZELTO, [], { env, timeout: 10000 });
    assert.equal(shown.status, 0);
    await until('the panel shown again', () => panelWindow()?.viewable === true, 20000);
    await until('the polished goal on the page', async () => (await cardValue('What you asked')).startsWith(GOAL), 20000);
    // The parts the user edited stay theirs.
    await keepMine('Still to do');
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
