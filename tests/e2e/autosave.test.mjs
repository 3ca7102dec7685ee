// End-to-end: the sessions watcher of the real program notices a live
// session growing, tells the page, and keeps the session's brief saved in
// its project folder, keeping a hand-written brief in history.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { envFor, finish, makeHome, startOpenbox, startZelto, test, until, writeClaudeSession } from './harness.mjs';

const HOME = makeHome('home');
const PROJECT = path.join(HOME, 'code', 'invoice-app');
const HANDOFF = path.join(PROJECT, '.zelto');
const HAND_WRITTEN = '# My notes for the next assistant\n\nThe invoice totals are off by one cent.\n';

// ---- set-up ----

fs.mkdirSync(path.join(PROJECT, '.git'), { recursive: true });
fs.mkdirSync(HANDOFF, { recursive: true });
fs.writeFileSync(path.join(HANDOFF, 'HANDOFF.md'), HAND_WRITTEN);
// Written by hand an hour ago: old enough to be replaced, never discarded.
const hourAgo = new Date(Date.now() - 3600 * 1000);
fs.utimesSync(path.join(HANDOFF, 'HANDOFF.md'), hourAgo, hourAgo);
const transcript = writeClaudeSession(HOME, '33333333-3333-4333-8333-333333333333', 'Round invoice totals', 2, PROJECT);
const env = envFor(HOME);
await startOpenbox(env);
const zelto = await startZelto(env);

// ---- tests ----

if (zelto) {
  const { driver, invoke, waitForPage, screenshot } = zelto;
  await waitForPage();
  // Record every event of the watcher from now on.
  await driver.executeScript(`
    window.__seen = [];
    for (const name of ['sessions-changed', 'autosaved', 'attention']) {
      // Key order as the page received it (WebDriver's own transport may reorder).
      window.__ZELTO__.listen(name, (payload) => window.__seen.push({
        name, payload, keys: payload && typeof payload === 'object' ? Object.keys(payload) : null }));
    }`);
  const seen = () => driver.executeScript('return window.__seen');

  await test('appending a user turn brings "sessions-changed" and "autosaved"', async () => {
    const at = new Date().toISOString();
    fs.appendFileSync(
      transcript,
      JSON.stringify({
        type: 'user', cwd: PROJECT, gitBranch: 'main', timestamp: at,
        message: { role: 'user', content: 'Now round every total to whole cents. Never change the tax rules.' },
      }) + '\n',
    );
    // The watcher reports at most every 15 s and passes every 6 s.
    const events = await until('both events', async () => {
      const list = await seen();
      const names = list.map((e) => e.name);
      return names.includes('sessions-changed') && names.includes('autosaved') ? list : null;
    }, 45000);
    const changed = events.find((e) => e.name === 'sessions-changed');
    assert.equal(typeof changed.payload, 'number');
    assert.equal(changed.payload, Math.floor(fs.statSync(transcript).mtimeMs));
    const saved = events.find((e) => e.name === 'autosaved');
    assert.equal(saved.payload.id, `claude-code|${transcript}`);
    assert.equal(saved.payload.path, path.join(HANDOFF, 'HANDOFF.md'));
    assert.deepEqual(saved.keys, ['id', 'path', 'ts']);
    const status = await invoke('autosave_status');
    assert.equal(status.ok, true, JSON.stringify(status));
    assert.deepEqual(Object.keys(status.value), [`claude-code|${transcript}`]);
    assert.equal(status.value[`claude-code|${transcript}`].path, saved.payload.path);
    assert.ok(saved.payload.ts >= status.value[`claude-code|${transcript}`].ts);
  });

  await test('HANDOFF.md holds the automatic brief; the hand-written one is in history', async () => {
    const brief = fs.readFileSync(path.join(HANDOFF, 'HANDOFF.md'), 'utf8');
    assert.ok(brief.startsWith('<!-- zelto:auto -->\n# Continue: Round invoice totals\n'), brief);
    for (const line of [
      'You’re taking over a task from another AI (Claude Code).',
      '## Your next step',
      '## Goal\n> Please work on: Round invoice totals. Keep the tests green.\n',
      'Most recent request (wins if it conflicts with the above):\n> Now round every total to whole cents. Never change the tax rules.\n',
      '## Rules from the user — follow exactly\n- Keep the tests green\n- Never change the tax rules\n',
      '## Where the previous AI stopped\nNot finished: no reply or change came after the last request.\nIts last message:\n> On it.\n',
    ]) {
      assert.ok(brief.includes(line), `missing ${JSON.stringify(line)} in\n${brief}`);
    }
    const history = fs.readdirSync(path.join(HANDOFF, 'history'));
    assert.equal(history.length, 1, history.join(', '));
    assert.match(history[0], /^HANDOFF-\d+\.md$/);
    assert.equal(fs.readFileSync(path.join(HANDOFF, 'history', history[0]), 'utf8'), HAND_WRITTEN);
    assert.equal(fs.readFileSync(path.join(HANDOFF, '.gitignore'), 'utf8'),
      '# Zelto handoff files - not part of the project\n*\n');
    await screenshot('autosave');
  });
}

finish();
