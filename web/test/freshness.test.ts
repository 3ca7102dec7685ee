// A pack whose chat carried on is built again before it is handed off, and
// keeps what the user changed in it.
import { describe, expect, it } from 'vitest';
import type { SessionDetail } from '../src/api/types';
import { buildHandoffFiles } from '../src/lib/handoff';
import type { Pack } from '../src/lib/pack';
import { userWordsOf } from '../src/lib/polish';
import { findTarget } from '../src/lib/targets';
import { fingerprint } from '../src/state/freshness';
import { makeDefaultSettings } from '../src/state/settings';
import { cafeChat } from './fixtures';
import { deferred, Failure, flush, makeStore, summary } from './helpers';

const NEW_REQUEST = 'Now add a gallery page with photos of the cakes.';

/** The café chat before, and after it carried on with a new request and stopped at its limit. */
function chats() {
  const before = cafeChat();
  before.summary.limit_hit = false;
  before.summary.limit_note = null;
  before.events = before.events.filter((e) => !/usage limit/i.test(e.text));
  const after: SessionDetail = structuredClone(before);
  after.summary.updated = before.summary.updated + 60_000;
  after.summary.limit_hit = true;
  after.summary.limit_note = 'Claude usage limit reached. Your limit will reset at 3pm.';
  after.events = [
    ...after.events,
    { kind: 'user', text: NEW_REQUEST, ts: '2026-06-01T09:58:00Z' },
    { kind: 'assistant', text: 'Claude usage limit reached. Your limit will reset at 3pm.', ts: '2026-06-01T09:59:00Z' },
  ];
  return { before, after };
}

function setup() {
  const { before, after } = chats();
  let current = before;
  const m = makeStore({
    session_load: () => current,
    path_exists: false,
    clipboard_write_text: null,
  });
  const listed = () => summary({ ...current.summary });
  m.store.setState({ settings: { ...makeDefaultSettings(), favorite: 'copy' }, sessions: [listed()] });
  const carryOn = () => {
    current = after;
    m.store.setState({ sessions: [listed()] });
  };
  return { m, carryOn, id: before.summary.id };
}

const goalOf = (m: ReturnType<typeof setup>['m']) => m.store.getState().current()!.blocks.find((b) => b.kind === 'goal')!;
const copied = (m: ReturnType<typeof setup>['m']) =>
  m.calls.filter((c) => c.cmd === 'clipboard_write_text').map((c) => String(c.args?.text ?? ''));

describe('a pack whose chat carried on', () => {
  it.each([
    ['Continue in (a target at once)', (s: any, id: string) => s.openContinueWith('copy', id)],
    ['Choose another AI', (s: any, id: string) => s.openContinue(id)],
    ['Review the handoff', (s: any, id: string) => s.reviewSession(id)],
  ])('%s builds it again from what the chat says now', async (_what, entry) => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    const packId = m.store.getState().currentPackId;
    expect(goalOf(m).body).not.toContain(NEW_REQUEST);
    carryOn();
    await entry(m.store.getState(), id);
    const pack = m.store.getState().current()!;
    expect(pack.id).toBe(packId);
    expect(goalOf(m).body).toContain(NEW_REQUEST);
    expect(pack.stats.limitHit).toBe(true);
    expect(m.store.getState().packs).toHaveLength(1);
  });

  it('the continue run itself hands off the new request and the stop', async () => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    carryOn();
    await m.store.getState().continueWith(m.store.getState().currentPackId!, 'copy', null);
    const text = copied(m).at(-1)!;
    expect(text).toContain(NEW_REQUEST);
    expect(text).toMatch(/usage limit/i);
  });

  it('an unchanged chat is not read again', async () => {
    const { m, id } = setup();
    await m.store.getState().openSession(id);
    await m.store.getState().openContinue(id);
    expect(m.calls.filter((c) => c.cmd === 'session_load')).toHaveLength(1);
  });

  it('keeps the user’s name, notes, switches and an edit the chat did not change', async () => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    const s = m.store.getState();
    const pack = s.current()!;
    const rules = pack.blocks.find((b) => b.kind === 'rules')!;
    const files = pack.blocks.find((b) => b.kind === 'files')!;
    s.updatePack(pack.id, { title: 'My café', nextStep: { kind: 'test' } });
    s.updateBlock(pack.id, rules.id, { body: 'Only warm colours.' });
    s.updateBlock(pack.id, files.id, { included: false });
    s.addBlock(pack.id, 'notes', 'Ask Ana before deploying.');
    carryOn();
    await m.store.getState().openContinue(id);
    const after = m.store.getState().current()!;
    expect(after.title).toBe('My café');
    expect(after.nextStep).toEqual({ kind: 'test' });
    expect(after.blocks.find((b) => b.kind === 'rules')).toMatchObject({ body: 'Only warm colours.', source: 'user' });
    expect(after.blocks.find((b) => b.kind === 'files')!.included).toBe(false);
    expect(after.blocks.find((b) => b.kind === 'notes')!.body).toBe('Ask Ana before deploying.');
    expect(after.pendingParts).toBeUndefined();
    expect(m.store.getState().continueOpen).toBe(true);
  });

  it('asks when the chat changed a part the user edited, and hands nothing off until answered', async () => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    const s = m.store.getState();
    const pack = s.current()!;
    s.updateBlock(pack.id, goalOf(m).id, { body: 'Build the café site.' });
    carryOn();
    await m.store.getState().openContinueWith('copy', id);
    let now = m.store.getState();
    expect(now.continueOpen).toBe(false);
    expect(now.page).toBe('handoff');
    expect(goalOf(m).body).toBe('Build the café site.');
    expect(now.current()!.pendingParts!.map((b) => b.kind)).toEqual(['goal']);
    const run = await now.continueWith(pack.id, 'copy', null);
    expect(run.steps).toEqual([expect.objectContaining({ label: 'The chat has moved on', state: 'err' })]);
    expect(copied(m)).toEqual([]);

    now.answerPart(pack.id, 'goal', true);
    now = m.store.getState();
    expect(now.current()!.pendingParts).toBeUndefined();
    expect(goalOf(m).body).toContain(NEW_REQUEST);
    await now.continueWith(pack.id, 'copy', null);
    expect(copied(m).at(-1)).toContain(NEW_REQUEST);
  });

  it('“Keep mine” keeps the edit and does not ask again', async () => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    const pack = m.store.getState().current()!;
    m.store.getState().updateBlock(pack.id, goalOf(m).id, { body: 'Build the café site.' });
    carryOn();
    await m.store.getState().reviewSession(id);
    m.store.getState().answerPart(pack.id, 'goal', false);
    expect(goalOf(m).body).toBe('Build the café site.');
    await m.store.getState().openContinue(id);
    expect(m.store.getState().continueOpen).toBe(true);
  });
});

describe('Delete handoff', () => {
  it('deletes, then “Undo” puts the pack back where it was and opens it again', async () => {
    const { m, id } = setup();
    await m.store.getState().openSession(id);
    const s = m.store.getState();
    const pack = s.current()!;
    s.deletePack(pack.id);
    expect(m.store.getState()).toMatchObject({ currentPackId: null, page: 'home', packs: [] });
    const toast = m.store.getState().toasts.at(-1)!;
    expect(toast.text).toBe(`Deleted “${pack.title}”.`);
    expect(toast.action?.label).toBe('Undo');
    toast.action!.run();
    expect(m.store.getState()).toMatchObject({ currentPackId: pack.id, page: 'handoff' });
    expect(m.store.getState().packs.map((p) => p.id)).toEqual([pack.id]);
  });
});

/**
 * The café chat opened with a custom provider whose replies are `answers` in
 * turn (a Failure fails the call; a function is asked when the call comes);
 * `carryOn` moves the chat on.
 */
async function withProvider(answers: (string | Failure | (() => Promise<string>))[]) {
  const { before, after } = chats();
  let current = before;
  let asked = 0;
  const m = makeStore({
    session_load: () => current,
    path_exists: false,
    clipboard_write_text: null,
    activity_note: null,
    ai_complete: async () => {
      const a = answers[Math.min(asked++, answers.length - 1)];
      if (a instanceof Failure) return a;
      return { text: typeof a === 'function' ? await a() : a, model: 'local-model' };
    },
  });
  const settings = makeDefaultSettings();
  settings.ai.provider = 'custom';
  settings.ai.models.custom = 'local-model';
  settings.ai.baseUrls.custom = 'http://127.0.0.1:9999/v1';
  m.store.setState({ settings: { ...settings, favorite: 'copy' }, sessions: [summary({ ...current.summary })] });
  await m.store.getState().openSession(before.summary.id);
  const id = m.store.getState().currentPackId!;
  const carryOn = () => {
    current = after;
    m.store.setState({ sessions: [summary({ ...current.summary })] });
  };
  const prompts = () => m.calls.filter((c) => c.cmd === 'ai_complete').map((c) => String((c.args?.req as { prompt: string }).prompt));
  return { m, id, carryOn, prompts };
}

describe('a polished pack whose chat carried on', () => {
  const brief = (goal: string) =>
    JSON.stringify({ title: 'Café booking', goal, state: 'Stopped before the form.', next: ['Wire the booking form'], rules: ['Use Tailwind'] });
  const FIRST = 'Finish the café site and its booking form.';
  const SECOND = 'Finish the café site, then add the gallery of cakes.';

  /** The café chat, polished once by a custom provider; `answers` are the AI's replies in turn. */
  async function polished(answers: (string | Failure)[]) {
    const made = await withProvider(answers);
    await made.m.store.getState().polishPack(made.id);
    expect(made.m.store.getState().current()!.mode).toBe('ai');
    return made;
  }
  const labels = (steps: { label: string; state: string }[]) => steps.map((s) => `${s.state} ${s.label}`);

  it('with a provider set up, the continue run polishes the up-to-date pack again before handing it over', async () => {
    const { m, id, carryOn, prompts } = await polished([brief(FIRST), brief(SECOND)]);
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    expect(prompts()).toHaveLength(2);
    expect(prompts()[1]).toContain(NEW_REQUEST);
    expect(labels(run.steps)).toContain('ok Polished again by local-model');
    const pack = m.store.getState().current()!;
    expect(pack).toMatchObject({ mode: 'ai', aiModel: 'local-model' });
    expect(pack.awaitsPolish).toBeUndefined();
    const text = copied(m).at(-1)!;
    expect(text).toContain(SECOND);
    expect(text).toContain(NEW_REQUEST);
  });

  it('without a provider, the polished parts stay, what is new is added, and the run says so', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST)]);
    m.store.setState({ settings: { ...m.store.getState().settings, ai: { ...m.store.getState().settings.ai, provider: 'none' } } });
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    const pack = m.store.getState().current()!;
    expect(pack).toMatchObject({ mode: 'ai', aiModel: 'local-model', awaitsPolish: true });
    const goal = goalOf(m);
    expect(goal.source).toBe('ai');
    expect(goal.body.startsWith(FIRST)).toBe(true);
    // The user's words under the AI's goal are the chat's as it is now.
    expect(goal.body).toContain(NEW_REQUEST);
    expect(pack.blocks.find((b) => b.kind === 'next')).toMatchObject({ source: 'ai', body: '1. Wire the booking form' });
    expect(pack.stats.limitHit).toBe(true);
    expect(run.steps).toContainEqual(expect.objectContaining({ label: 'Polished before the chat moved on — polish again', state: 'warn' }));
    const text = copied(m).at(-1)!;
    expect(text).toContain(FIRST);
    expect(text).toContain(NEW_REQUEST);
  });

  it('a polish that fails in the run is a step of its own; the hand-off goes ahead with the earlier polish', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST), new Failure('Could not reach the AI service: refused')]);
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    expect(run.steps).toContainEqual({
      label: 'Could not polish it again',
      detail: 'Could not reach the AI service: refused The handoff keeps the earlier polish and adds what is new.',
      state: 'warn',
    });
    expect(m.store.getState().current()).toMatchObject({ mode: 'ai', awaitsPolish: true });
    expect(labels(run.steps).at(-1)).toBe('ok Copied the whole handoff');
    expect(copied(m).at(-1)).toContain(FIRST);
    expect(m.store.getState().current()!.zeltos).toHaveLength(1);
  });

  it('a title the user wrote is kept by the rebuild and by the run’s polish', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST), brief(SECOND)]);
    m.store.getState().updatePack(id, { title: 'Sam’s tidy handoff' });
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    expect(labels(run.steps)).toContain('ok Polished again by local-model');
    expect(m.store.getState().current()!.title).toBe('Sam’s tidy handoff');
    expect(copied(m).at(-1)!.split('\n')[0]).toContain('Sam’s tidy handoff');
    // A polish by hand keeps it too.
    await m.store.getState().polishPack(id);
    expect(m.store.getState().current()!.title).toBe('Sam’s tidy handoff');
  });

  it('a polish again that gives the same brief is a polish of the chat as it is now, not “returned nothing”', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST), brief(FIRST)]);
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    expect(labels(run.steps)).toContain('ok Polished again by local-model');
    expect(m.store.getState().current()!.awaitsPolish).toBeUndefined();
    expect(goalOf(m).body).toContain(NEW_REQUEST);
  });

  it('a pack polished again holds each part once: one goal paragraph, one “In the user’s words:”', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST), brief(SECOND)]);
    carryOn();
    await m.store.getState().continueWith(id, 'copy', null);
    const goal = goalOf(m).body;
    const count = (text: string, part: string) => text.split(part).length - 1;
    expect(count(goal, 'In the user’s words:')).toBe(1);
    expect(count(goal, SECOND)).toBe(1);
    expect(goal).not.toContain(FIRST);
    expect(goal).toContain(NEW_REQUEST);
    const text = copied(m).at(-1)!;
    expect(count(text, 'In the user’s words:')).toBe(1);
    expect(count(text, SECOND)).toBe(1);
    expect(count(text, '1. Wire the booking form')).toBe(1);
    expect(count(text, '## Goal')).toBe(1);
  });

  it('opening the chat from Home after it moved on opens its polished, handed-off pack, brought up to date', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST)]);
    m.store.getState().updatePack(id, { title: 'Sam’s tidy handoff' });
    await m.store.getState().continueWith(id, 'copy', null);
    const viaCopy = copied(m).at(-1)!;
    expect(viaCopy).toContain(FIRST);
    m.store.getState().go('home');
    carryOn();
    await m.store.getState().openSession(m.store.getState().current()!.sessionId!);
    const state = m.store.getState();
    expect(state.packs).toHaveLength(1);
    expect(state.currentPackId).toBe(id);
    expect(state.page).toBe('handoff');
    const pack = state.current()!;
    expect(pack).toMatchObject({ title: 'Sam’s tidy handoff', mode: 'ai', awaitsPolish: true });
    expect(pack.zeltos).toHaveLength(1);
    expect(goalOf(m).body.startsWith(FIRST)).toBe(true);
    expect(goalOf(m).body).toContain(NEW_REQUEST);
  });

  it('a new polish by hand clears the mark', async () => {
    const { m, id, carryOn } = await polished([brief(FIRST), brief(SECOND)]);
    m.store.setState({ settings: { ...m.store.getState().settings, ai: { ...m.store.getState().settings.ai, provider: 'none' } } });
    carryOn();
    await m.store.getState().upToDate(id);
    expect(m.store.getState().current()!.awaitsPolish).toBe(true);
    m.store.setState({ settings: { ...m.store.getState().settings, ai: { ...m.store.getState().settings.ai, provider: 'custom' } } });
    await m.store.getState().polishPack(id);
    expect(m.store.getState().current()!.awaitsPolish).toBeUndefined();
    expect(goalOf(m).body.startsWith(SECOND)).toBe(true);
  });
});

describe('a pack stored before packs remembered what they were built from', () => {
  it('keeps the title the user gave it', async () => {
    const { m, carryOn, id } = setup();
    await m.store.getState().openSession(id);
    const pack = m.store.getState().current()!;
    const old = { ...pack, title: 'Ana’s café', createdAt: 0 };
    delete old.builtFrom;
    m.store.setState({ packs: [old] });
    carryOn();
    await m.store.getState().openContinue(id);
    const after = m.store.getState().current()!;
    expect(goalOf(m).body).toContain(NEW_REQUEST);
    expect(after.title).toBe('Ana’s café');
  });
});

describe('a part the user edited stays the user’s through every polish', () => {
  const brief = (next: string, rule = 'Use Tailwind') =>
    JSON.stringify({ title: 'Café booking', goal: 'Finish the café site.', state: 'Stopped before the form.', next: [next], rules: [rule] });
  const MINE = 'Ask Ana which photos go in the gallery.';
  const RULE = 'Keep every page under 100 kB.';
  const count = (text: string, part: string) => text.split(part).length - 1;
  const handoffText = (pack: Pack) => buildHandoffFiles(pack, findTarget('copy')!, '.zelto').markdown;

  async function withLines(answers: (string | Failure | (() => Promise<string>))[]) {
    const { m, id, carryOn } = await withProvider(answers);
    const part = (kind: string) => m.store.getState().current()!.blocks.filter((b) => b.kind === kind);
    /** Adds a line to the part of this kind, as the page's card saves it. */
    const addLine = (kind: string, line: string) => {
      const [b] = part(kind);
      m.store.getState().updateBlock(id, b.id, { body: `${b.body}\n${line}` });
    };
    return { m, id, carryOn, part, addLine };
  }

  it('an edit to a polished part makes it the user’s: the next polish keeps it and asks', async () => {
    const { m, id, part, addLine } = await withLines([brief('Wire the booking form'), brief('Add the gallery page')]);
    await m.store.getState().polishPack(id);
    expect(part('next')[0].source).toBe('ai');
    addLine('next', MINE);
    expect(part('next')[0]).toMatchObject({ source: 'user' });
    await m.store.getState().polishPack(id);
    const pack = m.store.getState().current()!;
    expect(part('next')).toHaveLength(1);
    expect(part('next')[0].body).toContain(MINE);
    expect(pack.pendingParts?.map((b) => [b.kind, b.source, b.body])).toEqual([['next', 'ai', '1. Add the gallery page']]);
    // The parts the user did not edit are the new polish.
    expect(part('rules')[0]).toMatchObject({ source: 'ai' });
    expect(count(handoffText(pack), MINE)).toBe(1);
  });

  it.each([
    ['keep yours', false, MINE],
    ['use the new version', true, 'Add the gallery page'],
  ])('the answer “%s” leaves one part of the kind, and asks no more', async (_what, takeFresh, kept) => {
    const { m, id, part, addLine } = await withLines([brief('Wire the booking form'), brief('Add the gallery page')]);
    await m.store.getState().polishPack(id);
    addLine('next', MINE);
    await m.store.getState().polishPack(id);
    m.store.getState().answerPart(id, 'next', takeFresh);
    expect(m.store.getState().current()!.pendingParts).toBeUndefined();
    expect(part('next')).toHaveLength(1);
    expect(part('next')[0].body).toContain(kept);
    await m.store.getState().openContinue();
    expect(m.store.getState().continueOpen).toBe(true);
  });

  it('an edit made while the polish runs is kept, and the polish’s version is offered', async () => {
    const answer = deferred<string>();
    const { m, id, part, addLine } = await withLines([() => answer.promise]);
    const polishing = m.store.getState().polishPack(id);
    await flush();
    addLine('next', MINE);
    answer.resolve(brief('Add the gallery page'));
    await polishing;
    expect(part('next')).toHaveLength(1);
    expect(part('next')[0]).toMatchObject({ source: 'user' });
    expect(part('next')[0].body).toContain(MINE);
    expect(m.store.getState().current()!.pendingParts?.map((b) => b.kind)).toEqual(['next']);
  });

  it('the continue run’s polish after the chat moved on hands off the user’s line, once, with what is new', async () => {
    const { m, id, carryOn, addLine, part } = await withLines([brief('Wire the booking form'), brief('Add the gallery page')]);
    await m.store.getState().polishPack(id);
    addLine('next', MINE);
    carryOn();
    const run = await m.store.getState().continueWith(id, 'copy', null);
    expect(m.calls.filter((c) => c.cmd === 'ai_complete')).toHaveLength(2);
    expect(run.steps.map((s) => s.state)).not.toContain('err');
    const text = copied(m).at(-1)!;
    expect(count(text, MINE)).toBe(1);
    expect(text).toContain(NEW_REQUEST);
    // The parts the user did not edit are the new polish.
    expect(part('rules')[0]).toMatchObject({ source: 'ai' });
    expect(part('next')).toHaveLength(1);
    expect(m.store.getState().current()!.pendingParts).toBeUndefined();
  });

  it('a local part the user edited, then a polish: one part of that kind, the user’s, in the page and the brief', async () => {
    const { m, id, part, addLine } = await withLines([brief('Wire the booking form', 'Keep the menu in one file')]);
    addLine('rules', RULE);
    await m.store.getState().polishPack(id);
    const pack = m.store.getState().current()!;
    expect(pack.blocks.map((b) => b.kind).filter((k) => k === 'rules')).toEqual(['rules']);
    expect(part('rules')[0]).toMatchObject({ source: 'user' });
    expect(part('rules')[0].body).toContain(RULE);
    const text = handoffText(pack);
    expect(count(text, '## Rules from the user — follow exactly')).toBe(1);
    expect(count(text, RULE)).toBe(1);
    expect(pack.pendingParts?.map((b) => [b.kind, b.source])).toEqual([['rules', 'ai']]);
    m.store.getState().answerPart(id, 'rules', true);
    expect(part('rules').map((b) => [b.source, b.body])).toEqual([['ai', '- Keep the menu in one file']]);
  });

  /** The request the brief tells the next AI to follow: the quote under "Most recent request". */
  const latestRequest = (text: string) => {
    const lines = text.split('\n');
    const at = lines.findIndex((l) => l === 'Most recent request (wins if it conflicts with the above):');
    expect(lines.filter((l) => l === 'Most recent request (wins if it conflicts with the above):')).toHaveLength(1);
    return lines[at + 1];
  };
  const outcomes: [string, (string | Failure)[], boolean][] = [
    ['the run’s polish works', [brief('Wire the booking form'), brief('Add the gallery page')], true],
    ['the run’s polish fails', [brief('Wire the booking form'), new Failure('Could not reach the AI service: refused')], true],
    ['no AI is set up', [brief('Wire the booking form')], false],
  ];
  /** The polished goal with `change` made to it by the user. */
  const goalEdits: [string, (body: string) => string][] = [
    ['a line added at its end', (body) => `${body}\n${MINE}`],
    ['the AI’s text above the user’s words edited', (body) => `${MINE}\n${body.replace('Finish the café site.', 'Finish the café site first.')}`],
  ];
  describe.each(outcomes)('a polished goal the user edited, then the chat moved on (%s)', (_when, answers, provider) => {
    it.each(goalEdits)('%s: the continue run hands off the edit with the newest request', async (_edit, change) => {
      const { m, id, carryOn, part } = await withLines(answers);
      await m.store.getState().polishPack(id);
      const [goal] = part('goal');
      expect(goal.body).toContain('In the user’s words:');
      m.store.getState().updateBlock(id, goal.id, { body: change(goal.body) });
      if (!provider) m.store.setState({ settings: { ...m.store.getState().settings, ai: { ...m.store.getState().settings.ai, provider: 'none' } } });
      carryOn();
      const run = await m.store.getState().continueWith(id, 'copy', null);
      expect(run.steps.map((s) => s.state)).not.toContain('err');
      const text = copied(m).at(-1)!;
      expect(latestRequest(text)).toBe(`> ${NEW_REQUEST}`);
      expect(count(text, MINE)).toBe(1);
      expect(count(text, 'In the user’s words:')).toBe(1);
      expect(part('goal')).toHaveLength(1);
      // The user's text above their words stays as they left it.
      expect(part('goal')[0].source).toBe('user');
      expect(part('goal')[0].body.startsWith(change(goal.body).split('In the user’s words:')[0])).toBe(true);
    });

    it('the chat’s words under the mark edited: the run asks first, and the new version holds the edit above them', async () => {
      const { m, id, carryOn, part } = await withLines(answers);
      await m.store.getState().polishPack(id);
      const [goal] = part('goal');
      const [above] = goal.body.split('In the user’s words:');
      const mine = `${above}In the user’s words:\n\n${MINE}`;
      m.store.getState().updateBlock(id, goal.id, { body: mine });
      if (!provider) m.store.setState({ settings: { ...m.store.getState().settings, ai: { ...m.store.getState().settings.ai, provider: 'none' } } });
      carryOn();
      const run = await m.store.getState().continueWith(id, 'copy', null);
      expect(run.steps).toEqual([expect.objectContaining({ label: 'The chat has moved on', state: 'err' })]);
      expect(copied(m)).toEqual([]);
      expect(part('goal')[0]).toMatchObject({ source: 'user', body: mine });
      const [fresh] = m.store.getState().current()!.pendingParts!;
      expect(fresh.kind).toBe('goal');
      expect(fresh.body.startsWith(`${above}In the user’s words:\n\n`)).toBe(true);
      expect(fresh.body).toContain(NEW_REQUEST);
      m.store.getState().answerPart(id, 'goal', true);
      expect(part('goal')).toHaveLength(1);
      // What the pack holds as the chat's goal is the chat's words under the
      // mark, so that the next rebuild brings them up to date again.
      expect(m.store.getState().current()!.builtFrom!.parts.goal).toBe(fingerprint(userWordsOf(part('goal')[0].body)));
      await m.store.getState().continueWith(id, 'copy', null);
      expect(latestRequest(copied(m).at(-1)!)).toBe(`> ${NEW_REQUEST}`);
    });
  });

  const GALLERY_GOAL = 'Finish the café site, then its gallery.';
  it.each<[string, (b: string) => boolean]>([
    ['next', (b) => b === '1. Add the gallery page'],
    // The polish's goal holds the user's words, with the chat's as it is now.
    ['goal', (b) => b.startsWith(`${GALLERY_GOAL}\n\nIn the user’s words:`) && b.includes(NEW_REQUEST) && b.includes(MINE)],
  ])('a polish’s question about “%s” still waiting when the chat moves on stays asked', async (kind, offered) => {
    const second = JSON.stringify({ ...JSON.parse(brief('Add the gallery page')), goal: GALLERY_GOAL });
    const { m, id, carryOn, part, addLine } = await withLines([brief('Wire the booking form'), second]);
    await m.store.getState().polishPack(id);
    addLine(kind, MINE);
    await m.store.getState().polishPack(id);
    expect(m.store.getState().current()!.pendingParts?.map((b) => b.kind)).toEqual([kind]);
    carryOn();
    await m.store.getState().upToDate(id);
    const pack = m.store.getState().current()!;
    expect(pack.stats.limitHit).toBe(true);
    expect(pack.pendingParts?.map((b) => [b.kind, b.source])).toEqual([[kind, 'ai']]);
    expect(offered(pack.pendingParts![0].body)).toBe(true);
    expect(part(kind)).toHaveLength(1);
    expect(part(kind)[0].body).toContain(MINE);
    m.store.getState().answerPart(id, kind, true);
    expect(part(kind)).toHaveLength(1);
    expect(part(kind)[0].source).toBe('ai');
    expect(offered(part(kind)[0].body)).toBe(true);
    expect(m.store.getState().current()!.pendingParts).toBeUndefined();
  });

  it('a polished part the user edited stays asked about by the next polish, not by the chat moving on', async () => {
    const { m, id, carryOn, addLine, part } = await withLines([brief('Wire the booking form')]);
    await m.store.getState().polishPack(id);
    addLine('goal', MINE);
    carryOn();
    await m.store.getState().upToDate(id);
    const pack = m.store.getState().current()!;
    // The chat's own goal is no version of a polished part: the next polish brings one.
    expect(pack.pendingParts).toBeUndefined();
    expect(pack.awaitsPolish).toBe(true);
    expect(part('goal')).toHaveLength(1);
    expect(part('goal')[0].body).toContain(MINE);
    // The user's words under the mark are the chat's as it is now.
    expect(part('goal')[0].body).toContain(NEW_REQUEST);
  });
});
