// End-to-end: Home's usage tile of Codex, from the figures Codex writes in
// its rollout: the 5-hour window (primary) and the weekly one (secondary).
// A chat stopped by the weekly window reads as the weekly limit, used up and
// back at the weekly reset by its date, whatever the 5-hour figure and
// whether or not Codex wrote its error after the count; a stop at the 5-hour
// window and a chat below both keep the 5-hour tile with the weekly figure
// beside it. Each case is a panel of its own over a home of its own, in one
// fixed zone; the screens are kept in tests/e2e/artifacts as
// codex-limit-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { envFor, finish, makeHome, startOpenbox, startZelto, test, until } from './harness.mjs';

const ZONE = 'Asia/Kolkata';
const MIN = 60_000;
const HOUR = 60 * MIN;
const seconds = (ms) => Math.floor(ms / 1000);
const UPGRADE = "You've hit your usage limit. Upgrade to Pro (https://openai.com/chatgpt/pricing) or try again in";

// One rollout as Codex writes it, in the folder of the day it began: its
// session line, a request, an answer, the token count after the answer with
// the two windows' figures ([used percent, minutes, reset time from `now`]),
// and Codex's error when it is given. Written `minutesAgo` minutes before
// `now`.
function writeRollout(home, now, { minutesAgo = 2, fiveHour, weekly, error }) {
  const written = now - minutesAgo * MIN;
  const at = new Date(written).toISOString();
  const id = '019b2c3d-4e5f-7a6b-8c9d-0e1f2a3b4c5d';
  const folder = path.join(home, '.codex/sessions', ...at.slice(0, 10).split('-'));
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `rollout-${at.slice(0, 19).replace(/:/g, '-')}-${id}.jsonl`);
  const line = (type, payload) => JSON.stringify({ timestamp: at, type, payload }) + '\n';
  const window = ([used, minutes, resetIn]) => ({ used_percent: used, window_minutes: minutes, resets_at: seconds(now + resetIn) });
  fs.writeFileSync(
    file,
    line('session_meta', { id, timestamp: at, cwd: path.join(home, 'code', 'billing'), originator: 'codex_cli_rs', cli_version: '0.63.0', git: { branch: 'main' } }) +
      line('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'Tidy the invoice CSV export' }] }) +
      line('response_item', { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'The export now quotes every field.' }] }) +
      line('event_msg', {
        type: 'token_count',
        info: { last_token_usage: { total_tokens: 5200 }, model_context_window: 272000 },
        rate_limits: { primary: window(fiveHour), secondary: window(weekly) },
      }) +
      (error ? line('event_msg', { type: 'error', message: `${UPGRADE} ${error}.`, codex_error_info: 'usage_limit_exceeded' }) : ''),
  );
  fs.utimesSync(file, new Date(written), new Date(written));
}

// A date and time as the page writes a reset a week or more away, in the
// panel's zone ("Dec 24, 3:43 AM"); the locale may put a narrow blank
// before "AM".
const dateForm = (ms) =>
  new Intl.DateTimeFormat('en-US', { timeZone: ZONE, month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })
    .format(ms)
    .replace(/\s/g, '\\s');

const WEEK_ON = 7 * 24 * HOUR + 3 * HOUR;
const weeklyTile = (now) => ({
  head: 'Codex · weekly limit',
  figure: /^100%\s*used$/,
  line: new RegExp(`^Back at ${dateForm(now + WEEK_ON)}, as Codex said$`),
});
const cases = [
  {
    name: 'weekly-error',
    what: 'stopped by the weekly window, with Codex’s error',
    rollout: { fiveHour: [20, 300, 2 * HOUR], weekly: [100, 10080, WEEK_ON], error: '7 days 3 hours' },
    stopped: true,
    tile: weeklyTile,
  },
  {
    name: 'weekly-count',
    what: 'stopped by the weekly window, its count alone',
    rollout: { fiveHour: [20, 300, 2 * HOUR], weekly: [100, 10080, WEEK_ON] },
    stopped: true,
    tile: weeklyTile,
  },
  {
    name: 'weekly-later',
    what: 'stopped by the weekly window six hours ago, the 5-hour window of then over',
    rollout: { minutesAgo: 360, fiveHour: [20, 300, -4 * HOUR], weekly: [100, 10080, WEEK_ON], error: '7 days 9 hours' },
    stopped: true,
    tile: weeklyTile,
  },
  {
    name: '5-hour',
    what: 'stopped by the 5-hour window',
    rollout: { fiveHour: [100, 300, 2 * HOUR], weekly: [40, 10080, WEEK_ON], error: '2 hours' },
    stopped: true,
    tile: () => ({ head: 'Codex · 5-hour limit', figure: /^100%\s*used$/, line: /^Back at .+, as Codex said · weekly 40%$/ }),
  },
  {
    name: 'below',
    what: 'below both limits',
    rollout: { fiveHour: [20, 300, 2 * HOUR], weekly: [60, 10080, WEEK_ON] },
    stopped: false,
    tile: () => ({ head: 'Codex · 5-hour limit', figure: /^20%\s*used$/, line: /^Resets .+ left · weekly 60%$/ }),
  },
];

await startOpenbox(envFor(makeHome('display')));

for (const c of cases) {
  await test(`Codex ${c.what}: the tile reads so`, async () => {
    const home = makeHome(c.name);
    const now = Date.now();
    writeRollout(home, now, c.rollout);
    const zelto = await startZelto({ ...envFor(home), TZ: ZONE });
    assert.ok(zelto, 'the panel did not start');
    const { driver, waitForPage, screenshot, setWidth, homeTile: read } = zelto;
    try {
      await waitForPage();
      // The tile once both the chat (stopped or not, as its card says) and
      // Codex's row are in, and its figure has counted up to its bar's.
      await until('the Codex chat and its tile on Home', async () => {
        const t = await read();
        return t.head.startsWith('Codex') && /\d/.test(t.line) && t.card.includes('Tidy the invoice CSV export') &&
          t.card.includes('resets at') === c.stopped && (t.meter === null || t.figure.startsWith(`${t.meter}%`));
      }, 60000).catch(async (error) => {
        await screenshot(`codex-limit-${c.name}-failed`);
        throw new Error(`${error.message}; Home reads: ${JSON.stringify(await read())}`);
      });
      await setWidth(440);
      await screenshot(`codex-limit-${c.name}`);
      const shown = await read();
      console.log(`${c.name}: ${JSON.stringify({ head: shown.head, figure: shown.figure, line: shown.line })}`);
      const want = c.tile(now);
      assert.equal(shown.head, want.head);
      assert.match(shown.figure, want.figure);
      assert.match(shown.line, want.line);
    } finally {
      await driver.quit().catch(() => {});
    }
  });
}

finish();
