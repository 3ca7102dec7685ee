// Answers to the page while another program holds a database the panel
// reads: a Cursor store held in an exclusive transaction while the page keeps
// listing, then rolled back, twenty times over, with several panels at once
// (each its own home and its own program). Every panel must answer every
// call and stay up.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { WORK, buildProgram, envFor, finish, makeHome, startOpenbox, startZelto, test, track, until, writeClaudeSession } from './harness.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const PANELS = Number(process.env.ZELTO_E2E_PANELS ?? 2);
const ROUNDS = Number(process.env.ZELTO_E2E_ROUNDS ?? 20);

// The helper that holds a database (hold_db.c).
const buildHolder = () => buildProgram('hold_db', path.join(HERE, 'hold_db.c'), ['-lsqlite3'], 'building the database holder');

// A home with a few Claude Code chats and a Cursor store of a few chats.
function seedHome(name) {
  const home = makeHome(name);
  for (let i = 0; i < 6; i++) writeClaudeSession(home, `s${i}`, `Chat number ${i}`, 5 + i);
  const dir = path.join(home, '.config/Cursor/User/globalStorage');
  fs.mkdirSync(dir, { recursive: true });
  const db = path.join(dir, 'state.vscdb');
  const rows = [];
  for (let i = 0; i < 20; i++) {
    const value = JSON.stringify({
      name: `Cursor chat ${i}`,
      lastUpdatedAt: Date.now() - i * 60000,
      conversation: [{ type: 1, text: `please fix bug ${i}` }, { type: 2, text: `fixed bug ${i}` }],
    });
    rows.push(`('composerData:c${i}', '${value.replace(/'/g, "''")}')`);
  }
  const made = spawnSync(path.join(WORK, 'make_db'), [db], {
    input: `CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);
INSERT INTO cursorDiskKV (key, value) VALUES ${rows.join(',\n')};`,
    encoding: 'utf8',
  });
  if (made.status !== 0) throw new Error(`making the Cursor store: ${made.stderr}`);
  return { home, db };
}

// A one-shot SQL runner for the seed: standard input run against the
// database named.
function buildMaker() {
  const source = path.join(WORK, 'make_db.c');
  fs.mkdirSync(WORK, { recursive: true });
  fs.writeFileSync(source, `#include <sqlite3.h>
#include <stdio.h>
int main(int argc, char** argv) {
  static char sql[1 << 20];
  size_t n = fread(sql, 1, sizeof sql - 1, stdin);
  sql[n] = 0;
  sqlite3* db;
  char* error = 0;
  if (argc != 2 || sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  if (sqlite3_exec(db, sql, 0, 0, &error) != SQLITE_OK) { fprintf(stderr, "%s\\n", error); return 1; }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}
`);
  return buildProgram('make_db', source, ['-lsqlite3'], 'building the database maker') !== null;
}

// Talks to one running holder: each command resolves when it is done.
function holder(program, db, env) {
  const child = track(spawn(program, [db], { env, stdio: ['pipe', 'pipe', 'inherit'] }));
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  const said = (word) => until(`the holder to say "${word}"`, () => {
    if (child.exitCode !== null) throw new Error(`the holder ended with ${child.exitCode}`);
    const at = out.indexOf(word + '\n');
    if (at < 0) return false;
    out = out.slice(at + word.length + 1);
    return true;
  }, 30000);
  return {
    ready: () => said('ready'),
    hold: async () => { child.stdin.write('hold\n'); await said('held'); },
    rollback: async () => { child.stdin.write('rollback\n'); await said('rolled back'); },
  };
}

// Starts the page listing on its own: sessions_list and sources_info, sent
// every 50 ms without waiting for the answers before, counted as sent and
// answered (a failure counts as answered; nothing may stay unanswered).
const START_LISTING = `
  if (!window.__listing) {
    const l = (window.__listing = { sent: 0, answered: 0, failures: [] });
    const one = (cmd) => {
      l.sent++;
      window.__ZELTO__.invoke(cmd, {}).then(() => { l.answered++; },
        (e) => { l.answered++; if (l.failures.length < 5) l.failures.push(cmd + ': ' + String(e)); });
    };
    l.timer = setInterval(() => { one('sessions_list'); one('sources_info'); }, 50);
  }
  return true;`;
const LISTING = 'return window.__listing ? { sent: window.__listing.sent, answered: window.__listing.answered } : null';

const env0 = envFor(makeHome('display'));
await startOpenbox(env0);
const program = buildHolder();
const panels = [];
if (program && buildMaker()) {
  for (let p = 0; p < PANELS; p++) {
    const { home, db } = seedHome(`home${p}`);
    const env = envFor(home);
    const zelto = await startZelto(env);
    if (!zelto) break;
    await zelto.waitForPage();
    const h = holder(program, db, env);
    await h.ready();
    panels.push({ zelto, holder: h, name: `panel ${p + 1}` });
  }
}

// The listing state of one panel; throws, naming the panel, when it is gone.
const listing = async (panel) => {
  try {
    return await panel.zelto.driver.executeScript(LISTING);
  } catch (error) {
    throw new Error(`${panel.name} is gone (${String(error?.message ?? error).split('\n')[0]})`);
  }
};

if (panels.length === PANELS) {
  await test(`${PANELS} panels answer every call while their Cursor store is held and rolled back, ${ROUNDS} times`, async () => {
    for (const panel of panels) await panel.zelto.driver.executeScript(START_LISTING);
    for (let round = 1; round <= ROUNDS; round++) {
      await Promise.all(panels.map((p) => p.holder.hold()));
      // Listing goes on while the store is held: calls are sent and answered.
      const before = await Promise.all(panels.map(listing));
      await until(`round ${round}: calls answered while the store is held`, async () => {
        const now = await Promise.all(panels.map(listing));
        return now.every((n, i) => n.answered >= before[i].answered + 10);
      }, 60000);
      await Promise.all(panels.map((p) => p.holder.rollback()));
      // After the rollback every call sent so far is answered, and the
      // panels go on answering new ones.
      const sent = (await Promise.all(panels.map(listing))).map((n) => n.sent);
      await until(`round ${round}: every call answered after the rollback`, async () => {
        const now = await Promise.all(panels.map(listing));
        return now.every((n, i) => n.answered >= sent[i] + 20);
      }, 60000);
    }
    // The panels outlive the last rollback by a good many answers more.
    const last = (await Promise.all(panels.map(listing))).map((n) => n.sent);
    await until('the panels to go on answering after the last rollback', async () => {
      const now = await Promise.all(panels.map(listing));
      return now.every((n, i) => n.answered >= last[i] + 200);
    }, 120000);
    for (const panel of panels) {
      const failures = await panel.zelto.driver.executeScript('return window.__listing.failures');
      assert.deepEqual(failures, [], `${panel.name} had failed calls`);
      const r = await panel.zelto.invoke('sessions_list');
      assert.equal(r.ok, true, JSON.stringify(r).slice(0, 300));
      assert.ok(r.value.some((s) => String(s.id).startsWith('cursor|')), `${panel.name} lists no Cursor chat`);
    }
  });
}

if (panels.length > 0) {
  await test('a message without a plain id, or of no known kind, is answered at once with the refusal', async () => {
    const { driver } = panels[0].zelto;
    const replies = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const post = (m) => window.webkit.messageHandlers.ipc.postMessage(typeof m === 'string' ? m : JSON.stringify(m))
        .then((r) => r, (e) => 'rejected: ' + e);
      Promise.all([
        post({ kind: 'invoke', cmd: 'dock_state', args: {} }),
        post({ kind: 'invoke', cmd: 'dock_state', args: {}, id: 'a");alert(1);("' }),
        post({ kind: 'invoke', cmd: 'dock_state', args: {}, id: 7 }),
        post({ kind: 'other', id: 'x-1' }),
        post('not json'),
      ]).then(done);`);
    for (const reply of replies) {
      assert.deepEqual(JSON.parse(reply), { ok: false, error: "Zelto did not understand the page's request." });
    }
    // A well-formed one is taken: the message's reply is null and the answer
    // comes under its id.
    const r = await panels[0].zelto.invoke('dock_state');
    assert.equal(r.ok, true, JSON.stringify(r));
  });
}

for (const panel of panels) await panel.zelto.driver.quit().catch(() => {});
finish();
