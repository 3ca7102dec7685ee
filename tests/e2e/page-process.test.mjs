// The panel's page runs in a web process of WebKit's. When that process ends
// (a fault in the graphics stack, the system ending it), the panel loads its
// page again, and the page comes back with what the back end keeps for it;
// a page that keeps ending is not started over and over: the panel says so.
// The panels under test paint on the CPU (run.sh), so that a fault of the
// machine's software OpenGL cannot end a page in the middle of a test.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS, buildXHelper, commandOf, dataDir, envFor, family, finish, makeHome, panelWindow, screenRect, shareOf, startOpenbox,
  startZeltoToAttach, storedPacksOf, test, until, writeClaudeSession,
} from './harness.mjs';

const HELPER = buildXHelper();
const TITLE = 'Fix the login page';

// A home of its own for each test, with one chat on Home.
function homeWithChat(name) {
  const home = makeHome(name);
  writeClaudeSession(home, 'e2e-login', TITLE, 10);
  return home;
}

// The web processes running the program's page (WebKit's network process
// is not one of them).
const webProcesses = (zelto) => family(zelto.pid).filter((pid) => /WebKitWebProcess$/.test(commandOf(pid)));

// The names of a process's threads.
const threadNames = (pid) => {
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {}
  return tasks.map((task) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  });
};

// Ends the page's web process as a crash would, and waits until it is gone.
async function endPage(zelto) {
  const ended = webProcesses(zelto);
  assert.ok(ended.length > 0, 'no web process runs the page');
  for (const pid of ended) process.kill(pid, 'SIGKILL');
  await until('the web process to end', () => webProcesses(zelto).every((pid) => !ended.includes(pid)));
  return ended;
}

// A new WebDriver session on the running program, once its page shows the
// chat on Home.
async function pageOnHome(attach) {
  const page = await attach();
  await page.waitForPage();
  await until('the chat on Home', async () => (await page.pageText()).includes(TITLE), 30000);
  return page;
}

// Waits until the page runs in a web process other than the ended ones.
const newWebProcess = (zelto, ended, ms = 60000) =>
  until('a new web process for the page', () => webProcesses(zelto).find((pid) => !ended.includes(pid)), ms);

// Keeps what the X screen shows of the panel as tests/e2e/artifacts/NAME.png
// (no WebDriver can take it where no page runs).
function keepScreen(name, { x, y, width, height }) {
  const shot = spawnSync(HELPER, ['shot', String(x), String(y), String(width), String(height)], { maxBuffer: 64 << 20 });
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  spawnSync('convert', ['ppm:-', path.join(ARTIFACTS, `${name}.png`)], { input: shot.stdout });
}

const env = envFor(makeHome('wm'));
await startOpenbox(env);

await test('the panel under test paints its page on the CPU: its web process runs no GPU painter', async () => {
  const { zelto, attach } = await startZeltoToAttach(envFor(homeWithChat('cpu')));
  try {
    const page = await pageOnHome(attach);
    await page.screenshot('page-process-painted');
    const [web] = webProcesses(zelto);
    // The painting threads start with the first picture, which the
    // screenshot waited for.
    await until('the page’s painting threads', () => threadNames(web).some((name) => /^Skia/.test(name)));
    assert.deepEqual(threadNames(web).filter((name) => name === 'SkiaGPUWorker'), []);
  } finally {
    zelto.kill();
  }
});

await test('when the page’s web process ends, the panel loads its page again, with the pack being edited', async () => {
  const home = homeWithChat('ended');
  const { zelto, attach } = await startZeltoToAttach(envFor(home));
  try {
    const before = await pageOnHome(attach);
    await before.openHandoff();
    const field = await before.driver.findElement(By.css('.title-input'));
    await field.clear();
    await field.sendKeys('Login fix, kept');
    await until('the name saved', () => storedPacksOf(home).some((p) => p.title === 'Login fix, kept'), 10000);

    const ended = await endPage(zelto);
    await newWebProcess(zelto, ended);
    // The session that drove the ended page went with it: a new one.
    const after = await pageOnHome(attach);
    // A click is answered, and the pack comes back as it was left.
    await after.openHandoff();
    await until('the edited name', async () =>
      (await after.driver.findElement(By.css('.title-input')).getAttribute('value')) === 'Login fix, kept');
    await after.screenshot('page-process-after-end');
  } finally {
    zelto.kill();
  }
});

await test('a page that ends three times within a minute is not loaded again: the panel says why instead', async () => {
  const home = homeWithChat('keeps-ending');
  const { zelto, attach } = await startZeltoToAttach(envFor(home));
  try {
    await pageOnHome(attach);
    // Two ends: the page comes back after each. (It is ended again only
    // once it has loaded: a web process that ends while WebKit still starts
    // it ends the whole program, in WebKit.)
    for (let i = 0; i < 2; i++) {
      await newWebProcess(zelto, await endPage(zelto));
      await pageOnHome(attach);
    }
    await endPage(zelto);
    // The third: the panel shows the sentence alone, on its plain
    // background (where the page drew its header, nothing), and says so in
    // the log.
    const log = path.join(dataDir(home), 'zelto.log');
    await until('the log to say the page is not loaded again', () =>
      fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('the panel says why'));
    const panel = panelWindow();
    const BACKGROUND = [0x1b, 0x1a, 0x18];
    const TEXT = [0xec, 0xe8, 0xe1];
    let seen = '';
    await until('the sentence alone in the panel', () => {
      const top = shareOf(screenRect(HELPER, panel.x, panel.y, panel.width, 120), BACKGROUND);
      const middle = shareOf(screenRect(HELPER, panel.x, panel.y + Math.round(panel.height / 2) - 80, panel.width, 160), TEXT);
      seen = `top ${top.toFixed(3)} background, middle ${middle.toFixed(4)} text`;
      return top > 0.999 && middle > 0.002;
    }).catch((error) => {
      throw new Error(`${error.message}; last seen ${seen}`);
    });
    keepScreen('page-process-given-up', panel);
    assert.deepEqual(webProcesses(zelto), [], 'a web process runs the page again');
  } finally {
    zelto.kill();
  }
});

finish();
