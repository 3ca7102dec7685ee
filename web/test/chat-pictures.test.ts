// The pictures of a pack built from a chat: after the chat changes they are
// its pictures as it holds them then, beside the ones the user added, and a
// hand-off or a copied brief never names a picture whose file is gone.

import { describe, expect, it } from 'vitest';
import type { Args } from '../src/api/backend';
import type { SessionDetail, Shot } from '../src/api/types';
import { makeDefaultSettings } from '../src/state/settings';
import { cafeChat, cafeSnapshot } from './fixtures';
import { makeStore, summary, type Reply } from './helpers';

const SHOTS = '/home/ana/.local/share/zelto/shots';
const STEM = 'cc-7f3a9c-e41b-';

/** A picture as the back end names one it saved from a Claude Code transcript. */
const chatShot = (digest: string, n: number): Shot => ({
  path: `${SHOTS}/${STEM}${digest}-${n}.png`,
  width: 640,
  height: 400,
  ts: 1_765_000_000_000,
  source: 'cc',
});
const snip: Shot = { path: `${SHOTS}/clip-1765000000123.png`, width: 300, height: 200, ts: 1_765_000_000_123, source: 'clipboard' };

const base = cafeChat();
const SID = base.summary.id;

/** The chat as a reading gives it: its pictures, and an update time that moves with each rewrite. */
const chatWith = (images: Shot[], updated: number): SessionDetail => ({
  ...base,
  summary: { ...base.summary, updated, images: images.length },
  images,
});

function setUp(replies: Record<string, Reply> = {}) {
  let chat = chatWith([chatShot('a1', 1), chatShot('a2', 2)], base.summary.updated);
  const m = makeStore({
    session_load: () => chat,
    path_exists: true,
    project_snapshot: cafeSnapshot(),
    handoff_write: (a: Args | undefined) => [
      '.zelto/HANDOFF.md',
      ...((a?.shots as string[]) ?? []).map((p) => `.zelto/shots/${p.split('/').pop()}`),
    ],
    ...replies,
  });
  m.store.setState({ settings: makeDefaultSettings(), sessions: [summary({ id: SID, cwd: '/home/ana/cafe', updated: chat.summary.updated })] });
  /** The transcript rewritten in place: the next reading gives these pictures, and the list a newer time. */
  const rewrite = (images: Shot[]) => {
    chat = chatWith(images, chat.summary.updated + 60_000);
    m.store.setState({ sessions: [summary({ id: SID, cwd: '/home/ana/cafe', updated: chat.summary.updated })] });
  };
  return { m, rewrite };
}

const paths = (shots: readonly { path: string }[]) => shots.map((s) => s.path);

describe('a chat rewritten with other pictures', () => {
  it.each<[string, Shot[][]]>([
    ['two pictures for two others', [[chatShot('b1', 1), chatShot('b2', 2)]]],
    ['one picture, rewritten three times', [[chatShot('c1', 1)], [chatShot('d1', 1)], [chatShot('e1', 1)]]],
    ['two pictures, then none', [[]]],
    ['one picture kept, one other', [[chatShot('a1', 1), chatShot('f2', 2)]]],
  ])('%s: the pack holds the chat’s pictures as they are now, and the user’s snip', async (_, rewrites) => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const id = st().currentPackId!;
    await st().attachShot(snip);
    for (const images of rewrites) {
      rewrite(images);
      await st().upToDate(id);
      expect(paths(st().current()!.shots)).toEqual([...paths(images), snip.path]);
    }
  });

  it('a reading that gives other pictures and nothing else new still brings them', async () => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const id = st().currentPackId!;
    const built = st().current()!.builtFrom!;
    rewrite([chatShot('n1', 1)]);
    // The list saw the file change; the reading gives the same time and events as before, and other pictures.
    const read = (await m.backend.session(SID))!;
    m.replies.session_load = { ...read, summary: { ...read.summary, updated: built.updated } };
    await st().upToDate(id);
    expect(paths(st().current()!.shots)).toEqual([chatShot('n1', 1).path]);
  });

  it('a chat picture the user left out stays left out while the chat still has it', async () => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const id = st().currentPackId!;
    st().toggleShot(id, chatShot('a1', 1).path);
    rewrite([chatShot('a1', 1), chatShot('g2', 2)]);
    await st().upToDate(id);
    expect(st().current()!.shots.map((s) => [s.path, s.included])).toEqual([
      [chatShot('a1', 1).path, false],
      [chatShot('g2', 2).path, true],
    ]);
  });

  it('a pack stored before its chat pictures were marked tells them by where they came from', async () => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const id = st().currentPackId!;
    await st().attachShot(snip);
    // As a stored pack from before holds them: no mark on any picture.
    st().updatePack(id, { shots: st().current()!.shots.map(({ fromChat: _, ...s }) => s) });
    rewrite([chatShot('h1', 1)]);
    await st().upToDate(id);
    expect(paths(st().current()!.shots)).toEqual([chatShot('h1', 1).path, snip.path]);
  });

  it('“Read again” takes the chat’s pictures as they are now and keeps the user’s snip', async () => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    await st().attachShot(snip);
    rewrite([chatShot('k1', 1)]);
    await st().openSession(SID, true);
    expect(paths(st().current()!.shots)).toEqual([chatShot('k1', 1).path, snip.path]);
  });
});

/** The file names the brief lists under "## Screenshots". */
const listed = (markdown: string): string[] => {
  const at = markdown.indexOf('\n## Screenshots\n');
  if (at < 0) return [];
  return [...markdown.slice(at).matchAll(/^- `shots\/([^`]+)`$/gm)].map((x) => x[1]);
};
const nameOf = (s: Shot) => s.path.split('/').pop()!;

describe('a picture whose file is gone', () => {
  const gone = chatShot('a2', 2);
  const kept = chatShot('a1', 1);

  it.each<[string, Record<string, Reply>]>([
    ['removed before the hand-off looked', { path_exists: (a: Args | undefined) => a?.path !== gone.path }],
    [
      'removed between the look and the copy',
      { handoff_write: (a: Args | undefined) => ['.zelto/HANDOFF.md', ...((a?.shots as string[]) ?? []).filter((p) => p !== gone.path).map((p) => `.zelto/shots/${p.split('/').pop()}`)] },
    ],
  ])('%s: the hand-off says it could not be attached', async (when, replies) => {
    const { m } = setUp(replies);
    const st = () => m.store.getState();
    await st().openSession(SID);
    const result = await st().continueWith(st().currentPackId!, 'claude-code', '/home/ana/cafe');
    const write = m.calls.find((c) => c.cmd === 'handoff_write')!.args!;
    const brief = (write.files as { name: string; content: string }[])[0].content;
    if (when.startsWith('removed before')) {
      expect(listed(brief)).toEqual([nameOf(kept)]);
      expect(write.shots).toEqual([kept.path]);
    }
    expect(result.steps).toContainEqual({ label: '1 screenshot could not be attached: it is no longer on disk.', state: 'warn' });
    expect(result.steps.find((s) => s.label.startsWith('Saved'))?.detail).toBe('.zelto/HANDOFF.md and 1 screenshot');
    // A picture that could not go along does not keep the hand-off from its target.
    expect(st().current()!.zeltos).toHaveLength(1);
  });

  it('every picture there: no word about missing ones', async () => {
    const { m } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const result = await st().continueWith(st().currentPackId!, 'claude-code', '/home/ana/cafe');
    expect(result.steps.some((s) => s.label.includes('could not be attached'))).toBe(false);
    expect(m.calls.find((c) => c.cmd === 'handoff_write')!.args!.shots).toEqual([kept.path, gone.path]);
  });

  it('the copied brief lists only pictures that are there, and the toast says the one that is not', async () => {
    const { m } = setUp({ path_exists: (a: Args | undefined) => a?.path !== gone.path });
    const st = () => m.store.getState();
    await st().openSession(SID);
    await st().copyBrief(st().currentPackId!);
    const copied = m.calls.filter((c) => c.cmd === 'clipboard_write_text').map((c) => c.args!.text as string);
    expect(copied).toHaveLength(1);
    expect(listed(copied[0])).toEqual([nameOf(kept)]);
    expect(st().toasts.map((t) => `${t.kind}: ${t.text}`)).toContain(
      'warn: Copied. Paste it anywhere. 1 screenshot could not be attached: it is no longer on disk.',
    );
  });

  it('a rewritten chat’s copied brief names its current pictures, not the ones the rewrite removed', async () => {
    const { m, rewrite } = setUp();
    const st = () => m.store.getState();
    await st().openSession(SID);
    const now = [chatShot('m1', 1)];
    rewrite(now);
    await st().copyBrief(st().currentPackId!);
    const copied = m.calls.filter((c) => c.cmd === 'clipboard_write_text').map((c) => c.args!.text as string);
    expect(listed(copied[0])).toEqual(now.map(nameOf));
    expect(st().toasts.map((t) => `${t.kind}: ${t.text}`)).toContain('ok: Copied. Paste it anywhere.');
  });
});
