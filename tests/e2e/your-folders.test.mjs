// End-to-end tests of the user's own folders ("Your folders") in the real
// program: their chats are listed and open, and a chat file that leads out of
// its folder after the listing (the file swapped for a link out, or a folder
// on its path swapped so) is refused with the sentence of a session outside
// the folders read, in the panel and by zelto-host, never answered with what
// lies outside.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BUILD, WORK, envFor, finish, makeHome, startOpenbox, startZelto, test } from './harness.mjs';

const MINE = path.join(WORK, 'mine');
const OUTSIDE = path.join(WORK, 'outside');
const chat = (file, prompt) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // Chat files of 120 bytes or less are not listed.
  fs.writeFileSync(file, `User: ${prompt}\nAssistant: Noted.\n${' '.repeat(150)}\n`);
};
chat(path.join(MINE, 'talk.md'), 'Plan the garden beds');
chat(path.join(MINE, 'sub', 'deep.md'), 'Order the seed catalogue');
chat(path.join(OUTSIDE, 'secret.md'), 'the wombatsecret words outside');
chat(path.join(OUTSIDE, 'deep.md'), 'the wombatsecret folder outside');
const HOME = makeHome('home', { onboarded: true, customSources: [{ path: MINE, name: 'Garden' }] });
const env = envFor(HOME);
const REFUSED = 'That session is outside the folders Zelto reads.';

await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, invoke } = zelto ?? {};

if (driver) {
  await zelto.waitForPage();
  await test('the chats of the user’s folder are listed and open', async () => {
    const ids = {};
    const listed = await invoke('sessions_list');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    for (const s of listed.value.filter((s) => s.source === 'custom')) ids[s.first_prompt] = s.id;
    assert.deepEqual(Object.keys(ids).sort(), ['Order the seed catalogue', 'Plan the garden beds']);
    for (const [prompt, id] of Object.entries(ids)) {
      const r = await invoke('session_load', { id, withImages: true });
      assert.equal(r.ok, true, JSON.stringify(r));
      assert.equal(r.value.events[0].text, prompt);
    }
  });

  await test('a chat file that leads out of its folder after the listing is refused, never read', async () => {
    // Listed now, swapped at once, loaded at once: the load finds both in
    // this listing, as one right after the user saw the list would.
    const listed = await invoke('sessions_list');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    const wanted = listed.value.filter((s) => s.source === 'custom').map((s) => s.id);
    assert.equal(wanted.length, 2, JSON.stringify(listed.value));
    fs.rmSync(path.join(MINE, 'talk.md'));
    fs.symlinkSync(path.join(OUTSIDE, 'secret.md'), path.join(MINE, 'talk.md'));
    fs.rmSync(path.join(MINE, 'sub'), { recursive: true });
    fs.symlinkSync(OUTSIDE, path.join(MINE, 'sub'));
    const answers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      Promise.all(arguments[0].map((id) => settle(window.__ZELTO__.invoke('session_load', { id, withImages: true })))).then(done);`,
    wanted);
    assert.equal(answers.length, 2);
    for (const answer of answers) {
      assert.doesNotMatch(JSON.stringify(answer), /wombatsecret/);
      assert.deepEqual(answer, { ok: false, error: REFUSED });
    }
    // zelto-host answers the same, on standard error.
    for (const id of wanted) {
      const host = spawnSync(path.join(BUILD, 'tools/zelto-host'), ['call', 'session_load', JSON.stringify({ id, withImages: true })], {
        env, encoding: 'utf8',
      });
      assert.equal(host.status, 1, host.stdout);
      assert.doesNotMatch(host.stdout + host.stderr, /wombatsecret/);
      assert.equal(host.stderr.trim(), REFUSED);
    }
    // The next listing leaves both out and says why; the page never shows the outside words.
    const again = await invoke('sessions_list');
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.deepEqual(again.value.filter((s) => s.source === 'custom'), []);
    assert.doesNotMatch(await zelto.pageText(), /wombatsecret/);
  });
}

finish();
