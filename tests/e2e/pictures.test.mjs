// End-to-end tests of a chat's pictures on the Hand-off page over time: a
// Claude Code transcript rewritten in place with other pictures, the page
// following it, the copied brief and the hand-off naming only pictures that
// are there, and a picture whose file is gone said rather than dropped.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { By } from 'selenium-webdriver';
import {
  WORK, claudeWriter, clipboardText, dataDir, fakeAgents, finish, makeHome, setClipboardText, startOpenbox, startZelto,
  storedPacksOf, test, until,
} from './harness.mjs';

// ---- small PNG pictures of one colour each ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};
// A width × height RGB picture filled with [r, g, b].
function png(width, height, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- a Claude Code chat whose transcript is rewritten in place ----

const HOME = makeHome('home', { onboarded: true });
const PROJECT = path.join(WORK, 'shop');
fs.mkdirSync(PROJECT, { recursive: true });
fs.writeFileSync(path.join(PROJECT, 'index.html'), '<h1>Shop</h1>\n');
const SHOTS = path.join(dataDir(HOME), 'shots');
let version = 0;
let chatFile = null;
// How many pictures the transcript holds as last written.
let pictureCount = 0;

// Writes the chat with these pictures (colours) over what the file held, in
// place: the same file, its bytes replaced. Every version is dated later.
function writeChat(colours) {
  version += 1;
  pictureCount = colours.length;
  const { folder, at, line, assistant } = claudeWriter(HOME, PROJECT, 'e2e-shop');
  const start = 40 - version * 4;
  const marks = colours.map((_, i) => `[Image #${i + 1}]`).join(' ');
  const images = colours.map((c) => ({
    type: 'image',
    source: { type: 'base64', media_type: 'image/png', data: png(24 + version, 16, c).toString('base64') },
  }));
  const text =
    line({ type: 'user', timestamp: at(start), message: { role: 'user', content: 'Fix the checkout page of the shop: the total is wrong after a coupon.' } }) +
    assistant([{ type: 'text', text: 'I will look at the checkout page. Could you show me what you see?' }], start - 1) +
    line({ type: 'user', timestamp: at(start - 2), message: { role: 'user', content: [{ type: 'text', text: `${marks} This is the checkout after the coupon (version ${version}).` }, ...images] } }) +
    assistant([{ type: 'text', text: `I see the coupon is applied twice. Version ${version} of the fix is next.` }], start - 3);
  chatFile ??= path.join(folder, 'e2e-shop.jsonl');
  const fd = fs.openSync(chatFile, fs.existsSync(chatFile) ? 'r+' : 'w');
  fs.writeSync(fd, text, 0);
  fs.ftruncateSync(fd, Buffer.byteLength(text));
  fs.closeSync(fd);
}
writeChat([[200, 30, 30], [30, 200, 30]]);
const inode = fs.statSync(chatFile).ino;

const { log: TERMINAL_LOG, env } = fakeAgents(HOME, ['claude']);
await startOpenbox(env);
const zelto = await startZelto(env);
const { driver, pageText: text, click, openHandoff } = zelto ?? {};

// ---- helpers on the page ----

const tiles = () => driver.findElements(By.css('.page.handoff .shots .shot:not(.add)'));
const tileCount = async () => (await tiles()).length;
const chatPack = () => storedPacksOf(HOME).find((p) => p.sessionId?.endsWith('e2e-shop.jsonl'));
const chatPictures = (pack) => (pack?.shots ?? []).filter((s) => s.source === 'cc');
const ownPictures = (pack) => (pack?.shots ?? []).filter((s) => s.source !== 'cc');
// The file names a brief lists under "## Screenshots".
const listed = (markdown) => {
  const at = markdown.indexOf('\n## Screenshots\n');
  return at < 0 ? [] : [...markdown.slice(at).matchAll(/^- `shots\/([^`]+)`$/gm)].map((m) => m[1]);
};
const stamp = (what) => console.log(`  ${new Date().toISOString()} ${what}`);
// A screenshot of the page with its tiles in view.
const tilesShot = async (name) => {
  await driver.executeScript(`document.querySelector('.page.handoff .shots')?.scrollIntoView({ block: 'center' })`);
  await zelto.settled();
  await zelto.screenshot(name);
};

// Rewrites the chat with other pictures and waits for the page to follow:
// the note that the chat moved on, then "Bring it up to date".
async function rewriteAndFollow(colours, name) {
  const before = chatPack()?.updatedAt ?? 0;
  writeChat(colours);
  assert.equal(fs.statSync(chatFile).ino, inode, 'the transcript is rewritten in place');
  stamp(`${path.basename(chatFile)} rewritten with ${colours.length} other picture(s)`);
  await until('the page to see the chat moved on', () => zelto.present(By.css('.moved-on')), 30000);
  await click('Bring it up to date');
  await until('the pack brought up to date and saved', () => {
    const pack = chatPack();
    return pack && pack.updatedAt > before && chatPictures(pack).length === colours.length;
  }, 20000);
  await until('the tiles redrawn', async () => (await tileCount()) === colours.length + 1, 10000);
  await zelto.settled();
  stamp(`the page shows ${await tileCount()} tiles`);
  await tilesShot(name);
}

if (driver) {
  await zelto.waitForPage();
  await until('the chat on Home', async () => (await text()).includes('Fix the checkout page of the shop'), 20000);

  await test('the Hand-off page of a chat rewritten in place shows its pictures as they are now, and the user’s snip', async () => {
    await openHandoff();
    await until('the chat’s two pictures', async () => (await tileCount()) === 2, 15000);
    // The user's own picture: a snip pasted from the clipboard.
    const snip = path.join(WORK, 'snip.png');
    fs.writeFileSync(snip, png(30, 20, [20, 20, 220]));
    spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', snip], { env, timeout: 5000, stdio: ['ignore', 'ignore', 'ignore'] });
    await click('Paste a snip');
    await until('the snip as a third tile', async () => (await tileCount()) === 3, 15000);
    await until('the snip saved in the pack', () => ownPictures(chatPack()).length === 1, 10000);
    const snipPath = ownPictures(chatPack())[0].path;
    await tilesShot('pictures-before-rewrite');
    stamp('the page shows the chat’s 2 pictures and the snip');

    const first = chatPictures(chatPack()).map((s) => s.path);
    await rewriteAndFollow([[220, 200, 20], [20, 200, 200]], 'pictures-after-rewrite-two');
    const second = chatPictures(chatPack()).map((s) => s.path);
    assert.equal(second.filter((p) => first.includes(p)).length, 0, 'the old pictures are gone from the pack');
    assert.ok(second.every((p) => fs.existsSync(p)), 'every picture of the pack is on disk');

    for (const [i, colour] of [[150, 0, 150], [0, 0, 0], [250, 250, 250]].entries()) {
      await rewriteAndFollow([colour], `pictures-after-rewrite-one-${i + 1}`);
    }
    const pack = chatPack();
    assert.equal(chatPictures(pack).length, 1);
    assert.deepEqual(ownPictures(pack).map((s) => s.path), [snipPath], 'the user’s snip stays');
    assert.equal(await tileCount(), 2);
  });

  await test('the copied brief lists only pictures that are on disk', async () => {
    await openHandoff();
    setClipboardText(env, 'before the copy');
    await click('Copy');
    const copied = await until('the brief on the clipboard', () => {
      const t = clipboardText(env);
      return t.includes('## Screenshots') && t;
    }, 15000);
    const names = listed(copied);
    for (const name of names) assert.ok(fs.existsSync(path.join(SHOTS, name)), `${name} is in the screenshot folder`);
    // The chat's pictures as the transcript holds them now, and the snip.
    assert.equal(names.filter((n) => n.startsWith('cc-')).length, pictureCount, copied.slice(copied.indexOf('## Screenshots')));
    assert.equal(names.filter((n) => !n.startsWith('cc-')).length, 1);
    await until('the copied toast', async () => (await text()).includes('Copied. Paste it anywhere.'), 10000);
  });

  await test('a saved pack naming a picture whose file was removed: the hand-off says so and names only what is there', async () => {
    await openHandoff();
    const gone = chatPictures(chatPack()).map((s) => s.path).find((p) => fs.existsSync(p));
    assert.ok(gone, 'a picture of the chat is on disk');
    const attached = chatPack().shots.length;
    fs.rmSync(gone);
    stamp(`${path.basename(gone)} removed from the screenshot folder`);
    setClipboardText(env, 'before the copy');
    await click('Copy');
    await until('the toast saying the picture could not go along', async () =>
      (await text()).includes('1 screenshot could not be attached: it is no longer on disk.'), 15000);
    const copied = await until('the brief on the clipboard', () => {
      const t = clipboardText(env);
      return t !== 'before the copy' && t.includes('# ') && t;
    }, 15000);
    assert.ok(!copied.includes(path.basename(gone)), 'the copied brief does not name the removed picture');
    await zelto.screenshot('pictures-copy-missing');

    fs.rmSync(TERMINAL_LOG, { force: true });
    await click('Continue in another AI');
    await until('the dialog', async () => (await text()).includes('Continue in…'), 15000);
    await zelto.settled();
    await zelto.press(() => driver.findElement(By.css('button.tile[title="Continue in Claude Code"]')), 'the Claude Code tile');
    await until('the result', async () => (await text()).includes('Over to Claude Code'), 20000);
    await until('the line saying the picture did not go along', async () =>
      (await driver.findElements(By.xpath(`//*[contains(@class,'sheet')]//*[normalize-space(.)='1 screenshot could not be attached: it is no longer on disk.']`))).length > 0, 10000);
    await zelto.settled();
    await zelto.screenshot('pictures-handoff-missing');
    const written = fs.readFileSync(path.join(PROJECT, '.zelto/HANDOFF.md'), 'utf8');
    const names = listed(written);
    assert.equal(names.length, attached - 1, written.slice(written.indexOf('## Screenshots')));
    for (const name of names) assert.ok(fs.existsSync(path.join(PROJECT, '.zelto/shots', name)), `${name} was attached`);
    assert.ok(!written.includes(path.basename(gone)));
    await click('Done');
  });
}

finish();
