// The app store's pack and hand-off actions: opening chats into packs,
// editing them, the AI polish, screenshots and activity, and the continue run
// that writes, launches or pastes a hand-off for one target.

import type { Backend } from '../api/backend';
import { plainFailureText, quietly } from '../lib/failure';
import type { SessionDetail, SessionSummary, Shot, UsageLimit } from '../api/types';
import { stoppedTool, toolReset } from '../lib/home';
import { blankPack, buildLocalPack, clockTime, withoutExe } from '../lib/builder';
import { buildHandoffFiles } from '../lib/handoff';
import { countSecrets, editBlock, makeBlock, sourceRows, withChatShots, type Block, type Pack } from '../lib/pack';
import { aiSystemPrompt, briefHasContent, buildAiTranscript, mergeAiBrief, parseAiBrief } from '../lib/polish';
import { NO_PROVIDER, providerBaseUrl, providerReady } from '../lib/providers';
import { deliveries, deliveryOf, findTarget, targetList, type Target } from '../lib/targets';
import { redactSecrets } from '../lib/redact';
import { formatTokens } from '../lib/tokens';
import { cutByReader, titleAtWord, wholeWordTitle } from '../lib/format';
import { texts } from '../texts';
import type { Settings } from './settings';
import { answerPending, builtFromOf, chatCarriedOn, mergeRebuilt, packMovedOn } from './freshness';
import type { AppState, ContinueResult, ContinueStep, GetState, PackActions, SetState } from './appState';

export type { ContinueResult, ContinueStep, PackActions } from './appState';

const A = texts.packActions;

/** Source id -> the hand-off target of the same tool (the table of sources' `target`). */
export const sameToolTargets: Readonly<Record<string, string>> = Object.fromEntries(
  sourceRows.flatMap((row) => (row.target === undefined ? [] : [[row.id, row.target]])),
);

/** How an AI polish went: taken, or why not (with the failure, when one was thrown). */
type PolishOutcome =
  | { ok: true; model: string; hidden: number }
  | { ok: false; kind: 'info' | 'warn' | 'err'; text: string; failure?: unknown };

export interface PackDeps {
  backend: Backend;
  openUrl: (address: string) => Promise<void>;
  saveSoon: () => void;
  now?: () => number;
}


/** The last path component, split at both kinds of separator. */
export function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

/** The hand-off folder name as the back end uses it: "." and ".." fall back to ".zelto". */
export function handoffDir(dir: string | undefined): string {
  return !dir || dir === '.' || dir === '..' ? '.zelto' : dir;
}

export function installedMap(targets: AppState['targets']): Map<string, boolean> {
  return new Map(targets.map((t) => [t.id, t.installed]));
}

/** The targets that draw on the same usage limit as a chat's tool (Claude's apps share one). */
export function sameLimitTargets(source: string | null | undefined): string[] {
  if (!source) return [];
  if (source === 'claude-code') return ['claude-code', 'claude-desktop', 'claude-web'];
  const same = sameToolTargets[source];
  return same ? [same] : [];
}

// A limit notice that gives no reset time counts for as long as Home puts
// the chat that stopped first.
const NOTICE_WITHOUT_TIME_MS = 8 * 3_600_000;

/**
 * The tools at their usage limit now, as Home shows them, each with the time
 * it resets (null: unknown): a tool whose newest chat stopped at its limit
 * and waits for it, or whose usage estimate is at its limit.
 */
export function toolsAtLimit(
  sessions: readonly SessionSummary[],
  limits: readonly UsageLimit[],
  now = Date.now(),
): Map<string, number | null> {
  const newest = new Map<string, SessionSummary>();
  for (const s of sessions) {
    const seen = newest.get(s.source);
    if (!seen || s.updated > seen.updated) newest.set(s.source, s);
  }
  const tools = new Set<string>();
  for (const [tool, s] of newest) {
    if (stoppedTool(s, now) === null) continue;
    const timed = s.resets_at !== null && s.resets_at !== undefined;
    if (timed || now - s.updated < NOTICE_WITHOUT_TIME_MS) tools.add(tool);
  }
  for (const l of limits) {
    if (l.active && l.limited && (l.resets_at === null || l.resets_at > now)) tools.add(l.tool);
  }
  const out = new Map<string, number | null>();
  for (const tool of tools) {
    const own = newest.get(tool);
    const at = own?.limit_hit && own.resets_at && own.resets_at > now ? own.resets_at : null;
    out.set(tool, at ?? toolReset(tool, [...sessions], [...limits], now)?.at ?? null);
  }
  return out;
}

/**
 * The targets that wait for a usage limit, each with its reset time: those
 * of every tool at its limit, and those of the chat's own tool when that chat
 * stopped (`own`, with the time its notice gave).
 */
export function targetsAtLimit(
  state: Partial<Pick<AppState, 'sessions' | 'limits'>>,
  own: { tool: string | null; at: number | null } | null = null,
  now = Date.now(),
): Map<string, number | null> {
  const map = new Map<string, number | null>();
  for (const [tool, at] of toolsAtLimit(state.sessions ?? [], state.limits ?? [], now)) {
    for (const id of sameLimitTargets(tool)) map.set(id, at);
  }
  if (own?.tool) {
    const at = own.at ?? map.get(sameLimitTargets(own.tool)[0] ?? '') ?? null;
    for (const id of sameLimitTargets(own.tool)) map.set(id, at);
  }
  return map;
}

/**
 * The targets that wait for a usage limit when `pack` is continued: those of
 * every tool at its limit, and its chat's own tool when that chat stopped. A
 * chat no longer listed tells its stop by the pack. The Continue dialog and
 * the palette both offer targets by this.
 */
export function continueTargetsAtLimit(
  state: Partial<Pick<AppState, 'sessions' | 'limits'>>,
  pack: Pick<Pack, 'sessionId' | 'source' | 'stats'> | null,
  now = Date.now(),
): Map<string, number | null> {
  if (!pack) return targetsAtLimit(state, null, now);
  const sessions = [...(state.sessions ?? [])];
  const limits = [...(state.limits ?? [])];
  const summary = sessions.find((x) => x.id === pack.sessionId);
  const tool = summary ? stoppedTool(summary, now) : pack.stats?.limitHit ? pack.source : null;
  const own = summary?.resets_at && summary.resets_at > now ? summary.resets_at : null;
  return targetsAtLimit(state, { tool, at: own ?? (tool ? toolReset(tool, sessions, limits, now)?.at : null) ?? null }, now);
}

/**
 * The user's usual target, when it can be used for a folder. A favourite
 * that draws on a usage limit that is reached (the chat's own tool stopped,
 * `stoppedSource`, or any tool at its limit by the sessions and limits given)
 * is not offered as the one-tap choice.
 */
export function favoriteTargetOf(
  state: Pick<AppState, 'settings' | 'targets'> & Partial<Pick<AppState, 'sessions' | 'limits'>>,
  folder?: string | null,
  stoppedSource?: string | null,
  now = Date.now(),
): Target | null {
  const { settings } = state;
  if (settings.favorite === null || settings.favorite === undefined) return null;
  const t = findTarget(settings.favorite, settings.customTargets);
  if (!t) return null;
  if (sameLimitTargets(stoppedSource).includes(t.id)) return null;
  if (targetsAtLimit(state, null, now).has(t.id)) return null;
  if (t.detect && installedMap(state.targets).get(t.detect) === false) return null;
  if (t.needsFolder && !folder && !settings.projects[0]) return null;
  return t;
}

export function packActions(set: SetState, get: GetState, deps: PackDeps): PackActions {
  const { backend } = deps;
  const now = () => (deps.now ? deps.now() : Date.now());
  const settings = (): Settings => get().settings;
  const findPack = (id: string) => get().packs.find((p) => p.id === id) ?? null;

  // Text typed into a part and not saved yet, by block id.
  const drafts = new Map<string, { packId: string; text: string }>();
  /** Saves what is being typed into the pack's parts, before a polish or rebuild replaces them. */
  const saveDrafts = (packId: string) => {
    for (const [blockId, draft] of drafts) {
      if (draft.packId !== packId) continue;
      drafts.delete(blockId);
      const block = findPack(packId)?.blocks.find((b) => b.id === blockId);
      if (block && block.body !== draft.text) actions.updateBlock(packId, blockId, { body: draft.text });
    }
  };

  const putFirst = (pack: Pack) => {
    set((s) => ({ packs: [pack, ...s.packs], currentPackId: pack.id }));
    deps.saveSoon();
  };

  const readChat = async (id: string): Promise<SessionDetail> => {
    let chat: SessionDetail | null;
    if (id.startsWith('pasted|')) chat = get().pasted.find((p) => p.summary.id === id) ?? null;
    else chat = await backend.session(id);
    if (!chat) throw new Error(A.sessionNotFound);
    return chat;
  };

  const buildPack = async (chat: SessionDetail): Promise<Pack> => {
    set({ busy: A.lookingAtProject });
    let project = null;
    const cwd = chat.summary.cwd;
    if (cwd && (await backend.pathExists(cwd)) === true) {
      project = (await quietly(backend.snapshot(cwd), 'optional')) ?? null;
    }
    const pack = buildLocalPack({
      detail: chat,
      project,
      activity: get().activity,
      now: now(),
      lean: settings().handoff.length !== 'complete',
    });
    // A title cut by the chat's reader, or from a long first request, ends at a whole word.
    const own = chat.summary.title?.trim() ?? '';
    const cut = own !== '' ? cutByReader(own) : pack.title.endsWith('…');
    // The builder's pictures are the chat's: a rebuild takes them as the chat holds them then.
    const titled = { ...pack, title: titleAtWord(pack.title, cut), shots: pack.shots.map((sh) => ({ ...sh, fromChat: true })) };
    return { ...titled, builtFrom: builtFromOf(chat, titled) };
  };

  const buildFromChat = async (id: string): Promise<Pack> => buildPack(await readChat(id));

  /**
   * The pack as it can be handed off now: the included pictures whose files
   * are gone (a chat rewritten since, a picture removed) are left out of it,
   * so the brief never names them, and counted, so the hand-off says so.
   * A picture whose file cannot be looked up goes along as it is.
   */
  const attachable = async (pack: Pack): Promise<{ pack: Pack; missing: number }> => {
    const looked = pack.shots.filter((sh) => sh.included !== false && !sh.path.startsWith('data:'));
    const there = await Promise.all(looked.map((sh) => quietly(backend.pathExists(sh.path), 'optional')));
    const gone = new Set(looked.filter((_, k) => there[k] === false).map((sh) => sh.path));
    if (gone.size === 0) return { pack, missing: 0 };
    return { pack: { ...pack, shots: pack.shots.filter((sh) => !gone.has(sh.path)) }, missing: gone.size };
  };

  /**
   * The AI polish of a pack: asks the chosen provider to write it again from
   * its chat and takes the parts it gives. Says nothing itself: the answer
   * tells how it went (null: the pack is gone).
   */
  const polish = async (id: string, offer = true): Promise<PolishOutcome | null> => {
    const pack = findPack(id);
    if (!pack) return null;
    const { ai, detail } = settings();
    if (ai.provider === NO_PROVIDER) return { ok: false, kind: 'info', text: A.polishNoProvider };
    const model = ai.models[ai.provider] ?? '';
    if (!model) return { ok: false, kind: 'warn', text: A.polishNoModel };
    let chat: SessionDetail | null = null;
    if (pack.sessionId?.startsWith('pasted|')) {
      chat = get().pasted.find((p) => p.summary.id === pack.sessionId) ?? null;
    } else if (pack.sessionId) {
      chat = (await quietly(backend.session(pack.sessionId, false), 'fallback')) ?? null;
    }
    if (!chat) return { ok: false, kind: 'warn', text: A.polishNoChat };
    const transcript = buildAiTranscript(chat, pack);
    set({
      busy:
        detail === 'advanced'
          ? A.polishBusyAdvanced(model, formatTokens(transcript.tokens), transcript.condensed)
          : A.polishBusySimple,
    });
    try {
      const baseUrl = providerBaseUrl(ai.provider, ai.baseUrls);
      const reply = await backend.ai({
        provider: ai.provider,
        model,
        base_url: baseUrl,
        system: aiSystemPrompt,
        prompt: transcript.text,
        max_tokens: 16000,
      });
      const replyText = String(reply?.text ?? '');
      if (replyText.trim() === '') return { ok: false, kind: 'warn', text: A.polishEmpty(model) };
      const brief = parseAiBrief(replyText);
      saveDrafts(id);
      const latest = findPack(id);
      if (!latest) return null;
      const merged = mergeAiBrief(latest, brief, model, now(), offer);
      // A brief that gives no part, or changes nothing, leaves the handoff as it was, and says so.
      const sameParts = (a: readonly Block[] = [], b: readonly Block[] = []) =>
        a.length === b.length && a.every((x, i) => x.body === b[i].body && x.kind === b[i].kind);
      const same =
        merged.title === latest.title &&
        sameParts(merged.blocks, latest.blocks) &&
        sameParts(merged.pendingParts, latest.pendingParts);
      // A brief the same as the pack's own polish of a chat that carried on
      // is the polish of the chat as it is now: the pack is polished again.
      if (!briefHasContent(brief) || (same && !latest.awaitsPolish)) {
        return { ok: false, kind: 'warn', text: A.polishEmpty(model) };
      }
      set((s) => ({ packs: s.packs.map((p) => (p.id === id ? merged : p)) }));
      deps.saveSoon();
      return { ok: true, model, hidden: transcript.redactions };
    } catch (e) {
      return { ok: false, kind: 'err', text: plainFailureText(e), failure: e };
    } finally {
      set({ busy: null });
    }
  };

  /** Whether a polish can be asked for now: a provider, its model, and its key or server. */
  const polishSetUp = (): boolean => {
    const { ai } = settings();
    if (ai.provider === NO_PROVIDER || !(ai.models[ai.provider] ?? '')) return false;
    return providerReady(ai.provider, get().keys, ai.baseUrls);
  };

  /** Opens the Continue dialog on the open pack, unless the user must first choose between an edit and the chat. */
  const openDialog = (target: string | null) => {
    if ((get().current()?.pendingParts?.length ?? 0) > 0) {
      set({ page: 'handoff', paletteOpen: false });
      get().toast('info', A.chooseFirst);
      return;
    }
    set({ page: 'handoff', continueOpen: true, continueTarget: target, paletteOpen: false });
  };

  const actions: PackActions = {
    openSession: async (id, fresh = false) => {
      // A chat that has a pack opens its newest one, brought up to date as
      // a hand-off is, with the user's name, edits and polish kept.
      const kept = fresh ? undefined : get().packs.find((p) => p.sessionId === id);
      if (kept) {
        set({ currentPackId: kept.id, page: 'handoff', paletteOpen: false });
        await actions.upToDate(kept.id);
        return;
      }
      set({ busy: A.readingChat });
      try {
        const built = await buildFromChat(id);
        // Read again: the chat's pictures as it holds them now, and the ones the user added to the pack read before.
        const before = get().current();
        const pack = before?.sessionId === id ? { ...built, shots: withChatShots(before.shots, built.shots) } : built;
        set((s) => ({
          packs: [pack, ...s.packs.filter((p) => p.sessionId !== pack.sessionId || p.zeltos.length > 0)],
          currentPackId: pack.id,
          page: 'handoff',
          paletteOpen: false,
        }));
        deps.saveSoon();
        const ai = settings().ai;
        if (ai.auto && ai.provider !== NO_PROVIDER) await actions.polishPack(pack.id);
      } catch (e) {
        get().reportFailure(e, { raw: true });
      } finally {
        set({ busy: null });
      }
    },

    upToDate: async (packId) => {
      const pack = findPack(packId);
      if (!pack?.sessionId) return pack;
      const summary = get().sessions.find((s) => s.id === pack.sessionId);
      if (!packMovedOn(pack, summary)) return pack;
      set({ busy: A.readingChatAgain });
      try {
        const chat = await readChat(pack.sessionId);
        if (!chatCarriedOn(pack, chat)) {
          actions.updatePack(pack.id, { builtFrom: { ...pack.builtFrom!, updated: chat.summary.updated } });
          return findPack(packId);
        }
        const fresh = await buildPack(chat);
        saveDrafts(packId);
        const merged = mergeRebuilt(findPack(packId) ?? pack, fresh, now());
        set((s) => ({ packs: s.packs.map((p) => (p.id === packId ? merged : p)) }));
        deps.saveSoon();
        return merged;
      } catch (e) {
        // The pack as it is still hands off; the failure says why it is not newer.
        get().reportFailure(e, { raw: true });
        return findPack(packId);
      } finally {
        set({ busy: null });
      }
    },

    answerPart: (packId, kind, takeFresh) => {
      const pack = findPack(packId);
      if (!pack) return;
      const next = answerPending(pack, kind, takeFresh);
      set((s) => ({ packs: s.packs.map((p) => (p.id === packId ? { ...next, updatedAt: now() } : p)) }));
      deps.saveSoon();
    },

    newPack: async () => {
      putFirst(blankPack(A.newHandoff, settings().projects[0] ?? null, now()));
      set({ page: 'handoff' });
    },

    updatePack: (id, fields) => {
      if (!findPack(id)) return;
      // Only the user names a pack through here: that name is kept by every rebuild and polish.
      const named = fields.title !== undefined ? { ownTitle: true } : {};
      set((s) => ({ packs: s.packs.map((p) => (p.id === id ? { ...p, ...fields, ...named, updatedAt: now() } : p)) }));
      deps.saveSoon();
    },

    updateBlock: (packId, blockId, changes) => {
      const pack = findPack(packId);
      if (!pack) return;
      const blocks = pack.blocks.map((b) => {
        if (b.id !== blockId) return b;
        const { body, ...rest } = changes;
        const edited = body !== undefined ? editBlock(b, body) : b;
        return { ...edited, ...rest };
      });
      actions.updatePack(packId, { blocks });
    },

    holdDraft: (packId, blockId, text) => {
      if (text === null) drafts.delete(blockId);
      else drafts.set(blockId, { packId, text });
    },

    addBlock: (packId, kind, text) => {
      const pack = findPack(packId);
      if (!pack) return;
      actions.updatePack(packId, { blocks: [...pack.blocks, makeBlock(kind, text, { source: 'user' })] });
    },

    removePack: (id) => {
      set((s) => {
        const open = s.currentPackId === id;
        return {
          packs: s.packs.filter((p) => p.id !== id),
          ...(open ? { currentPackId: null, page: 'home' as const } : {}),
        };
      });
      deps.saveSoon();
    },

    deletePack: (id) => {
      const at = get().packs.findIndex((p) => p.id === id);
      if (at < 0) return;
      const pack = get().packs[at];
      const wasOpen = get().currentPackId === id;
      const page = get().page;
      actions.removePack(id);
      get().toast('info', A.deleted(wholeWordTitle(pack.title)), {
        label: A.undo,
        run: () => {
          if (findPack(id)) return;
          set((s) => {
            const packs = [...s.packs];
            packs.splice(Math.min(at, packs.length), 0, pack);
            return { packs, ...(wasOpen ? { currentPackId: id, page } : {}) };
          });
          deps.saveSoon();
        },
      });
    },

    polishPack: async (id) => {
      const outcome = await polish(id);
      if (outcome === null) return;
      if (outcome.ok) get().toast('ok', A.polished(outcome.model, outcome.hidden));
      else if (outcome.failure !== undefined) get().reportFailure(outcome.failure, { say: A.polishFailed });
      else get().toast(outcome.kind, outcome.text);
    },

    addShot: async (kind) => {
      try {
        const shot = kind === 'screen' ? await backend.capture('screen') : await backend.clipboardImage();
        if (!shot) {
          get().toast('info', A.noClipboardImage);
          return;
        }
        await actions.attachShot(shot);
      } catch (e) {
        get().reportFailure(e, { raw: true });
      }
    },

    attachShot: async (shot) => {
      let pack = get().current();
      if (!pack) {
        pack = blankPack(A.screenshotsTitle, settings().projects[0] ?? null, now());
        putFirst(pack);
      }
      actions.updatePack(pack.id, { shots: [...pack.shots, { ...shot, included: true }] });
      void quietly(backend.note('screenshot', A.shotNote(redactSecrets(pack.title).text)), 'bookkeeping');
      get().toast('ok', A.shotAdded(wholeWordTitle(pack.title)));
    },

    toggleShot: (packId, path) => {
      const pack = findPack(packId);
      if (!pack) return;
      actions.updatePack(packId, {
        shots: pack.shots.map((s) => (s.path === path ? { ...s, included: s.included === false } : s)),
      });
    },

    removeShot: (packId, path) => {
      const pack = findPack(packId);
      if (!pack) return;
      actions.updatePack(packId, { shots: pack.shots.filter((s) => s.path !== path) });
    },

    addActivityToPack: (packId, minutes) => {
      const pack = findPack(packId);
      if (!pack) return;
      const since = now() - minutes * 60_000;
      const items = get().activity.filter((i) => i.ts >= since);
      if (items.length === 0) {
        get().toast('info', A.nothingRecorded(minutes));
        return;
      }
      const lines = items.map(
        (i) =>
          `- ${clockTime(i.ts)} ${i.kind === 'clipboard' ? `copied: ${i.text}` : `${withoutExe(i.app ?? '')} — ${i.title}`}`,
      );
      actions.updatePack(packId, {
        blocks: [
          ...pack.blocks.filter((b) => b.kind !== 'activity'),
          makeBlock('activity', lines.join('\n'), { count: items.length }),
        ],
      });
      get().toast('ok', A.addedActivity(items.length));
    },

    allTargets: () => targetList(settings().customTargets),

    copyBrief: async (packId) => {
      const copy = findTarget('copy', settings().customTargets);
      if (!copy || !findPack(packId)) return;
      try {
        // What the chat says now, not what it said when the pack was made.
        const latest = (await actions.upToDate(packId)) ?? findPack(packId);
        if (!latest) return;
        const { pack, missing } = await attachable(latest);
        await backend.copyText(buildHandoffFiles(pack, copy, handoffDir(settings().handoff.dir)).markdown);
        if (missing > 0) get().toast('warn', `${texts.handoffPage.copied} ${A.shotsMissing(missing)}`);
        else get().toast('ok', texts.handoffPage.copied);
      } catch (e) {
        get().reportFailure(e, { raw: true });
      }
    },

    continueWith: async (packId, targetId, folder) => {
      const target = findTarget(targetId, settings().customTargets);
      if (!findPack(packId) || !target) throw new Error(A.nothingToZelto);
      // The brief is built from what the chat says now, not from when the pack was made.
      let pack = (await actions.upToDate(packId)) ?? findPack(packId);
      if (!pack) throw new Error(A.nothingToZelto);
      // A polish from before the chat carried on is done again when it can
      // be; else the earlier polish goes, with what is new, and the run says so.
      // The parts the user edited go as the user left them.
      const polishSteps: ContinueStep[] = [];
      if (pack.awaitsPolish && (pack.pendingParts?.length ?? 0) === 0) {
        if (polishSetUp()) {
          const outcome = await polish(packId, false);
          if (outcome?.ok) polishSteps.push({ label: A.polishedAgain(outcome.model), state: 'ok' });
          else if (outcome) polishSteps.push({ label: A.couldNotPolish, detail: A.keptEarlierPolish(outcome.text), state: 'warn' });
          pack = findPack(packId) ?? pack;
        } else {
          polishSteps.push({ label: A.polishedBefore, detail: A.newAddedUnpolished, state: 'warn' });
        }
      }
      const s = settings();
      const dir = handoffDir(s.handoff.dir);
      const sendShots = s.handoff.includeShots;
      const { pack: sendable, missing } = sendShots ? await attachable(pack) : { pack, missing: 0 };
      pack = sendable;
      const built = buildHandoffFiles(pack, target, dir, sendShots);
      const shots: Shot[] = sendShots ? pack.shots.filter((sh) => sh.included !== false) : [];
      const name = target.name;
      const steps: ContinueStep[] = [];
      const included = pack.blocks.filter((b) => b.included);
      let written: string[] = [];
      let wrote = false;
      let lost = missing;
      const result = (): ContinueResult => ({
        target,
        steps,
        kickoff: built.kickoff,
        tokens: built.tokens,
        trimmed: built.trimmed,
        shots,
        saved: wrote,
      });

      if ((pack.pendingParts?.length ?? 0) > 0) {
        steps.push({ label: A.chatMovedOn, detail: A.chooseFirst, state: 'err' });
        return result();
      }
      steps.push(...polishSteps);
      steps.push({
        label: A.gathered(included.length),
        ...(built.trimmed.length > 0 ? { detail: A.shortenedToFit(name) } : {}),
        state: 'ok',
      });
      const hidden = countSecrets(included) + built.hidden;
      if (hidden > 0) steps.push({ label: A.hid(hidden), detail: A.neverLeave, state: 'ok' });
      const fail = (label: string, e: unknown) => steps.push({ label, detail: plainFailureText(e), state: 'err' });

      if (target.needsFolder) {
        if (!folder) {
          steps.push({ label: A.noFolder, detail: A.chooseFolder, state: 'err' });
          return result();
        }
        try {
          written = (await backend.handoff(folder, dir, built.files, shots.map((sh) => sh.path))) ?? [];
          wrote = true;
        } catch (e) {
          fail(A.couldNotWrite, e);
          return result();
        }
        const copied = new Set(written.slice(built.files.length).map(lastComponent));
        const n = written.length - built.files.length;
        steps.push({ label: A.saved(lastComponent(folder)), detail: A.savedDetail(dir, n), state: 'ok' });
        // A picture the back end could not copy went missing after it was looked at.
        lost += shots.filter((sh) => !sh.path.startsWith('data:') && !copied.has(lastComponent(sh.path))).length;
      }
      if (lost > 0) steps.push({ label: A.shotsMissing(lost), state: 'warn' });

      const delivery = deliveryOf(target);
      try {
        if (delivery !== null) {
          await deliveries[delivery](
            {
              target,
              folder,
              dir,
              kickoff: built.kickoff,
              markdown: built.markdown,
              packTitle: pack.title,
              shots: shots.length,
            },
            { ...backend, openUrl: deps.openUrl },
            (step) => steps.push(step),
          );
        }
      } catch (e) {
        fail(A.couldNotOpen(name), e);
      }

      if (s.handoff.autoPaste && (target.processes?.length ?? 0) > 0 && (target.kind === 'ide' || target.kind === 'chat')) {
        steps.push({ label: A.willPaste, detail: A.asSoonAs(name), state: 'warn' });
        backend.autoPaste(target.processes ?? [], 25000, s.handoff.pasteDelay).then(
          (pasted) => get().toast(pasted ? 'ok' : 'info', pasted ? A.pastedInto(name) : A.notInFront(name)),
          // The step promised a paste: a paste that could not even start says why.
          (e) => get().reportFailure(e),
        );
      }

      // A hand-off that did not reach its target is none: it is not recorded,
      // and the target does not become the usual one.
      const reached = !steps.some((st) => st.state === 'err');
      if (!reached) return result();
      if (target.kind !== 'export' && s.favorite !== target.id) {
        void get().setSettings({ favorite: target.id });
      }

      const latest = findPack(packId) ?? pack;
      actions.updatePack(packId, {
        zeltos: [...latest.zeltos, { ts: now(), target: target.id, tokens: built.tokens, files: wrote ? written : [] }],
      });
      // The activity history is kept on disk: a secret typed into the title stays hidden there too.
      const title = redactSecrets(pack.title).text;
      void quietly(backend.note('zelto', A.zeltoNote(title, name), A.tokensText(formatTokens(built.tokens))), 'bookkeeping');
      return result();
    },

    ensureCurrentPack: async (id) => {
      const open = get().current();
      if (id) {
        if (!open || open.sessionId !== id) await actions.openSession(id);
        else await actions.upToDate(open.id);
        // A chat that could not be read leaves another chat's pack open: that is not this chat's pack.
        return get().current()?.sessionId === id;
      }
      if (!open) {
        const first = get().sessions[0];
        if (!first) {
          get().toast('info', A.noChatsYet);
          return false;
        }
        await actions.openSession(first.id);
      } else {
        await actions.upToDate(open.id);
      }
      return get().current() !== null;
    },

    openContinue: async (id) => {
      if (await actions.ensureCurrentPack(id)) openDialog(null);
    },

    openContinueWith: async (target, id) => {
      if (await actions.ensureCurrentPack(id)) openDialog(target);
    },

    continueInSameTool: async (session) => {
      const cwd = session.cwd?.toLowerCase();
      const chosen = (cwd ? get().sessions.find((s) => s.cwd?.toLowerCase() === cwd) : undefined) ?? session;
      get().dismiss(session.id);
      await actions.openContinueWith(sameToolTargets[session.source] ?? 'copy', chosen.id);
    },

    reviewSession: async (id) => {
      const open = get().current();
      if (open && open.sessionId === id) {
        await actions.upToDate(open.id);
        set({ page: 'handoff', paletteOpen: false });
        return;
      }
      await actions.openSession(id);
    },
  };
  return actions;
}
