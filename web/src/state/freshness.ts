// Whether a pack still tells what its chat says now, and how a pack built
// again from a chat that carried on keeps what the user changed in it.

import type { SessionDetail, SessionSummary } from '../api/types';
import { isChatShot, withChatShots, type Block, type BuiltFrom, type Pack } from '../lib/pack';
import { hiddenMarks, polishKinds, polishTexts } from '../lib/polish';
import { estimateTokens } from '../lib/tokens';

/** A short fingerprint of a text (FNV-1a over its UTF-16 units), enough to tell a changed part. */
export function fingerprint(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${text.length.toString(36)}.${h.toString(36)}`;
}

/** What a freshly built pack was made from. */
export function builtFromOf(chat: SessionDetail, pack: Pack): BuiltFrom {
  const parts: Record<string, string> = {};
  for (const b of pack.blocks) {
    if (b.source !== 'user' && !(b.kind in parts)) parts[b.kind] = fingerprint(b.body);
  }
  return {
    updated: chat.summary.updated,
    events: chat.events?.length ?? 0,
    limitHit: chat.summary.limit_hit,
    title: pack.title,
    parts,
  };
}

/**
 * Whether the chat behind a pack has carried on since the pack was built:
 * it was updated later, or it stopped at its limit since. A pack stored
 * before packs remembered their source counts from when it was made.
 */
export function packMovedOn(pack: Pack, summary: SessionSummary | undefined): boolean {
  if (!summary || !pack.sessionId || summary.id !== pack.sessionId) return false;
  const updated = pack.builtFrom?.updated ?? pack.createdAt;
  if (summary.updated > updated) return true;
  return pack.builtFrom !== undefined && summary.limit_hit && !pack.builtFrom.limitHit;
}

/**
 * Whether a freshly read chat holds anything the pack was not built from,
 * its pictures included: a reading that saved other pictures removed the
 * files of those it no longer holds.
 */
export function chatCarriedOn(pack: Pack, chat: SessionDetail): boolean {
  const from = pack.builtFrom;
  if (!from) return true;
  const pictures = new Set((chat.images ?? []).map((s) => s.path));
  return (
    chat.summary.updated !== from.updated ||
    (chat.events?.length ?? 0) !== from.events ||
    chat.summary.limit_hit !== from.limitHit ||
    pack.shots.some((s) => isChatShot(s) && !pictures.has(s.path))
  );
}

/**
 * The pack built again from the chat (`fresh`, with its `builtFrom`), keeping
 * what the user did to the old one: its id, name (when renamed), folder,
 * next step, the screenshots the user added and hand-off entries (the
 * chat's pictures are the fresh ones); the parts the user wrote or
 * edited; which parts go along and their priorities. When the chat changed a
 * part the user edited, the edit stays and the fresh version waits in
 * `pendingParts` for the user to choose.
 *
 * Parts the AI polished stay too (the goal with the user's words under it
 * as the chat has them now), and the pack stays polished, marked as awaiting
 * a new polish: the chat carried on after it. A polish's version still
 * waiting beside a part of the user's stays waiting.
 */
export function mergeRebuilt(old: Pack, fresh: Pack, now: number): Pack {
  const blocks: Block[] = [];
  const pending: Block[] = [];
  const oldBuilt = old.builtFrom?.parts ?? {};
  // A pack the AI polished stays polished when the user has since edited
  // every part the polish wrote.
  const polishedBefore = old.mode === 'ai' || old.blocks.some((b) => b.source === 'ai');
  const used = new Set<string>();
  for (const fb of fresh.blocks) {
    const mine = old.blocks.find((b) => b.kind === fb.kind && !used.has(b.id));
    if (!mine) {
      blocks.push(fb);
      continue;
    }
    used.add(mine.id);
    if (mine.source === 'user' && fb.kind === 'goal' && polishedBefore) {
      // A polished goal the user edited holds the chat's words of the last
      // build under the mark: those words become the chat's words now, and
      // what the user wrote above and after them stays. Words the user
      // changed, or a goal without the mark, are asked about when the chat
      // changed its goal: the new version is the user's text with the
      // chat's words now under it.
      const changed = oldBuilt.goal !== fingerprint(fb.body);
      const kept = changed ? chatWordsIn(mine.body, oldBuilt.goal) : null;
      if (kept !== null) {
        blocks.push(withUserWords(mine, fb, kept));
      } else {
        blocks.push(mine);
        const offer = withUserWords(mine, fb);
        if (changed && offer.body !== mine.body) pending.push({ ...offer, id: fb.id });
      }
    } else if (mine.source === 'user') {
      blocks.push(mine);
      // The chat changed this part since the user edited it: ask which to
      // keep. In a polished pack the parts the polish writes get their new
      // version from the next polish, which asks then.
      const fromPolish = polishedBefore && polishKinds.has(fb.kind);
      if (!fromPolish && oldBuilt[fb.kind] !== fingerprint(fb.body)) {
        pending.push({ ...fb, included: mine.included, priority: mine.priority });
      }
    } else if (mine.source === 'ai') {
      blocks.push(fb.kind === 'goal' ? withUserWords(mine, fb) : mine);
    } else {
      blocks.push({ ...fb, included: mine.included, priority: mine.priority });
    }
  }
  // The user's own parts (notes, and edited parts the chat no longer gives)
  // and the AI's parts the chat does not give stay.
  for (const b of old.blocks) if (!used.has(b.id) && (b.source === 'user' || b.source === 'ai')) blocks.push(b);
  // A polish's version still waiting beside a part of the user's stays
  // asked about, unless the chat's new version of that part is asked in its
  // place. A goal's takes the chat's words now as the user's goal does.
  const freshGoal = fresh.blocks.find((b) => b.kind === 'goal');
  for (const p of old.pendingParts ?? []) {
    if (p.source !== 'ai' || pending.some((q) => q.kind === p.kind)) continue;
    if (!blocks.some((b) => b.kind === p.kind && b.source === 'user')) continue;
    const kept = p.kind === 'goal' && freshGoal ? chatWordsIn(p.body, oldBuilt.goal) : null;
    pending.push(kept !== null && freshGoal ? withUserWords(p, freshGoal, kept) : p);
  }
  // A pack stored before packs remembered their source keeps the name it has:
  // whether the user gave it cannot be told.
  const renamed = old.ownTitle === true || (old.builtFrom ? old.title !== old.builtFrom.title : true);
  const polished = polishedBefore;
  const merged: Pack = {
    ...fresh,
    id: old.id,
    createdAt: old.createdAt,
    updatedAt: now,
    title: renamed ? old.title : fresh.title,
    project: old.project ?? fresh.project,
    blocks,
    shots: withChatShots(old.shots, fresh.shots.filter(isChatShot)),
    zeltos: old.zeltos,
    ...(old.ownTitle ? { ownTitle: true } : {}),
    ...(old.nextStep ? { nextStep: old.nextStep } : {}),
    ...(polished ? { mode: 'ai' as const, awaitsPolish: true, ...(old.aiModel ? { aiModel: old.aiModel } : {}) } : {}),
  };
  delete merged.pendingParts;
  if (pending.length > 0) merged.pendingParts = pending;
  if (!polished) {
    delete merged.aiModel;
    delete merged.awaitsPolish;
  }
  return merged;
}

const userWordsMark = `\n\n${polishTexts.userWords}\n\n`;

/**
 * How much of the start of a goal's words (under the mark) are the chat's
 * words its fingerprint `print` tells, ending at a line's end; null when the
 * goal has no mark or its words do not start with those.
 */
function chatWordsIn(goal: string, print: string | undefined): number | null {
  const at = goal.indexOf(userWordsMark);
  if (at < 0 || print === undefined) return null;
  const words = goal.slice(at + userWordsMark.length);
  const length = parseInt(print.slice(0, print.indexOf('.')), 36);
  if (!(length <= words.length) || (length < words.length && words[length] !== '\n')) return null;
  return fingerprint(words.slice(0, length)) === print ? length : null;
}

/**
 * The goal with the fresh goal's words under its own text, so that a request
 * made after the polish reaches the next AI. `kept`: how much of its words
 * are the chat's, replaced while what follows them stays (all of them when
 * not given).
 */
function withUserWords(goal: Block, fresh: Block, kept?: number): Block {
  const at = goal.body.indexOf(userWordsMark);
  const own = at < 0 ? goal.body : goal.body.slice(0, at);
  const words = at < 0 ? '' : goal.body.slice(at + userWordsMark.length);
  const oldWords = kept === undefined ? words : words.slice(0, kept);
  const after = words.slice(oldWords.length);
  if (oldWords === fresh.body) return goal;
  const body = `${own}${userWordsMark}${fresh.body}${after}`;
  const redactions = Math.max(0, (goal.redactions ?? 0) - hiddenMarks(oldWords)) + (fresh.redactions ?? 0);
  return { ...goal, body, tokens: estimateTokens(body), redactions };
}

/** The pack with one waiting part answered: the fresh version taken, or the user's edit kept. */
export function answerPending(pack: Pack, kind: string, takeFresh: boolean): Pack {
  const fresh = pack.pendingParts?.find((b) => b.kind === kind);
  if (!fresh) return pack;
  const rest = (pack.pendingParts ?? []).filter((b) => b !== fresh);
  let blocks = pack.blocks;
  if (takeFresh) {
    const at = blocks.findIndex((b) => b.kind === kind && b.source === 'user');
    blocks = at < 0 ? [...blocks, fresh] : blocks.map((b, i) => (i === at ? fresh : b));
  }
  // Either way the chat's fresh version is now the one the user has seen.
  // (What the builder made is what a later rebuild is held against: an AI's
  // version offered by a polish leaves that alone.)
  const builtFrom = pack.builtFrom ? { ...pack.builtFrom, parts: { ...pack.builtFrom.parts } } : undefined;
  // Nor does a version holding the user's own text: the rebuild that offered
  // it recorded the chat's part it was made with.
  if (builtFrom && fresh.source !== 'ai' && fresh.source !== 'user') builtFrom.parts[kind] = fingerprint(fresh.body);
  const next: Pack = { ...pack, blocks, ...(builtFrom ? { builtFrom } : {}) };
  delete next.pendingParts;
  if (rest.length > 0) next.pendingParts = rest;
  return next;
}
