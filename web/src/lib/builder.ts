// The local pack builder: one loaded chat becomes a hand-off pack without any
// AI. Every block is a short Markdown section built from the readings of
// analysis.ts. `lean` keeps texts shorter and switches background parts off.

import type { Item, ProjectSnapshot, SessionDetail, SessionEvent, Shot } from '../api/types';
import {
  commandRuns,
  extractRules,
  fileOps,
  goalRequest,
  isLimitNotice,
  isRequest,
  isSimilar,
  isToolEcho,
  isTrivialTurn,
  lastAgentMessage,
  mergeAssistantTurns,
  missingPages,
  planItems,
  planTicks,
  relativePath,
  removedFiles,
  reportedDone,
  settledLater,
  squashSpace,
} from './analysis';
// Every cut of a quoted text falls outside a secret, and paths are cut.
import { cutPath, cutText, quoteLines, squashCut } from './safeCut';
import type { FileOp } from './analysis';
import { readableLimitNote, stoppedAtLimit } from './limitNote';
import { isEditTool, isWriteTool, labelForSource, makeBlock, newId, type Block, type Pack, type PackShot } from './pack';
import { redactSecrets } from './redact';
import { isRefutation, isSmallTalk, isSubstantial, recordsResults } from './briefWords';
import {
  NO_TASK,
  doneClaimLines,
  earlierUnanswered,
  isComplaint,
  judgeLastRequest,
  leftRunning,
  ownOpenItems,
  planResults,
  handedToRunningSubtasks,
  stepUnderWay,
  unfinishedCalls,
  TickJudge,
  withoutLimitLines,
  workBetween,
  type LastRequest,
} from './briefAnswer';

/** The builder's fixed texts. */
export const builderTexts = {
  laterSaid: 'Later the user also said:',
  mostRecent: 'Most recent request (wins if it conflicts with the above):',
  inProgress: ' *(was in progress — check what already exists)*',
  fallbackStep: 'Compare the goal with the files below and finish whatever is missing.',
  fallbackNoFiles: 'Compare the goal with the project and finish whatever is missing.',
  checkDone: 'Check that the finished work does what the goal asks, then ask the user what comes next.',
  fixRefuted: 'Fix what the user reported still broken (see “Open problems”), then check it with the user.',
  checkAnswer: 'Check that the answer to the last request does what the user asked, then ask the user what comes next.',
  answered: (request: string) => `The last request was answered: “${request}”.`,
  refuted: (claim: string, reply: string) => `“${claim}” was reported done, but the user said: “${reply}”`,
  reportedDone: 'It reported the task finished.',
  noTask: NO_TASK,
  finishLast: (request: string) => `Finish the last request: “${request}”`,
  fixReported: (report: string) => `Fix what the user reported still wrong: “${report}”, then check it with the user`,
  carryOn: (said: string) => `Carry on where it stopped — it said: “${said}”`,
  earlier: (request: string) => `Do the earlier request that was never answered: “${request}”`,
  claimed: (claim: string) => `It reported, with nothing in the session to show it: “${claim}”`,
  subtaskSaid: (report: string) => `The sub-task reported: “${report}”`,
  tickedOpen: 'Not finished: its to-do list marks work done that the session does not show.',
  ticked: (items: string[]) => `Its to-do list marks these done (not seen in the session): ${items.map((t) => `“${t}”`).join(', ')}.`,
  missing: (words: string[]) => `Asked for but not found in any edited file yet: ${words.join(', ')}. Check these too.`,
  limitHit: 'It hit its usage limit',
  memory: (pct: number) => `Its memory (context window) was ${pct}% full.`,
  midStep: (step: string) => `It was in the middle of ${step} — check whether that step finished.`,
  lastMessage: 'Its last message:',
  noReply: 'It had not replied yet.',
  fixedLater: '(probably fixed later) ',
  failedWith: ' failed: ',
  projectFolder: 'Project folder: ',
  gitBranch: ' · git branch ',
  beingChanged: ', was being changed when it stopped',
  andMore: (n: number) => `- …and ${n} more`,
  commandFailed: ' — failed',
  user: '**User:**',
  agent: '**Agent:**',
  gitBranchLine: 'Git branch: ',
  uncommitted: 'Uncommitted changes:',
  recentCommits: 'Recent commits:',
  recentlyChanged: 'Recently changed:',
  folderTree: 'Folder tree:',
  justNow: 'just now',
  blankNote: 'Describe the goal, what is done and what is left.',
  copied: ' copied: ',
} as const;

const B = builderTexts;
const MIN = 60_000;
const ACTIVITY_WINDOW = 2_700_000;

const code = (s: string) => `\`${s}\``;

/** A fence of backticks longer than any run inside the content, at least three. */
export function fenced(content: string): string {
  let longest = 0;
  for (const m of content.matchAll(/`+/g)) longest = Math.max(longest, m[0].length);
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return `${fence}\n${content}\n${fence}`;
}

export function shortAgo(mtime: number, now: number): string {
  const s = Math.max(0, Math.round((now - mtime) / 1000));
  if (s < 60) return B.justNow;
  if (s < 3600) return `${Math.round(s / 60)}m ago`;
  if (s < 86400) return `${Math.round(s / 3600)}h ago`;
  return `${Math.round(s / 86400)}d ago`;
}

export function projectMarkdown(p: ProjectSnapshot, now: number): string {
  const parts: string[] = [];
  parts.push(`**${p.name}** — ${code(p.root)} · ${p.files_total} files${p.truncated ? '+' : ''}`);
  if (p.git) {
    const lines = [`${B.gitBranchLine}${code(p.git.branch || '?')}`];
    if (p.git.status) lines.push(`${B.uncommitted}\n${fenced(p.git.status.trimEnd())}`);
    if (p.git.log) lines.push(`${B.recentCommits}\n${fenced(p.git.log.trimEnd())}`);
    parts.push(lines.join('\n'));
  }
  if (p.recent.length > 0) {
    parts.push(
      [B.recentlyChanged, ...p.recent.slice(0, 12).map((r) => `- ${r.path} (${shortAgo(r.mtime, now)})`)].join('\n'),
    );
  }
  if (p.tree) parts.push(`${B.folderTree}\n${fenced(p.tree.split('\n').slice(0, 120).join('\n'))}`);
  for (const k of p.key_files) {
    parts.push(`${code(k.path)}:\n${fenced(cutText(k.excerpt, k.path.endsWith('.md') ? 2400 : 1400))}`);
  }
  return parts.join('\n\n');
}

/** Local time of day as HH:MM (24-hour). */
export function clockTime(ts: number): string {
  const d = new Date(ts);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export const withoutExe = (app: string) => app.replace(/\.exe$/i, '');

export function activityLines(items: readonly Item[], now: number): string[] {
  return items
    .filter((i) => now - i.ts < ACTIVITY_WINDOW)
    .slice(-40)
    .map((i) => {
      const t = clockTime(i.ts);
      if (i.kind === 'window') {
        const mins = i.dur > MIN ? ` (${Math.round(i.dur / MIN)}m)` : '';
        return `- ${t} ${withoutExe(i.app ?? '')} — ${cutText(i.title ?? '', 110)}${mins}`;
      }
      if (i.kind === 'clipboard') return `- ${t}${B.copied}${squashCut(i.text ?? '', 160)}`;
      return `- ${t} ${i.kind}: ${cutText(i.title || i.text || '', 120)}`;
    });
}

/** How a tool step reads in the "middle of" line. */
export function stepText(e: SessionEvent, cwd: string | null | undefined): string {
  const file = e.file ? code(cutPath(relativePath(e.file, cwd))) : '';
  if (e.command) return `running ${code(squashCut(e.command, 140))}`;
  if (e.tool && isEditTool(e.tool)) return `${isWriteTool(e.tool) ? 'writing' : 'editing'} ${file}`.trim();
  return `${e.tool || 'a step'} ${file}`.trim();
}

export interface BuildInput {
  detail: SessionDetail;
  project?: ProjectSnapshot | null;
  activity?: readonly Item[];
  shots?: readonly (Shot & { included?: boolean })[];
  now?: number;
  lean?: boolean;
  /** Told what the builder chose, before any of it is rendered (for the tests that hold both brief writers together). */
  onFacts?: (facts: ChatFacts) => void;
}

/** The newest ticks of a to-do list weighed against the work the session shows. */
const TICKS_WEIGHED = 64;

/** What the brief says about a chat, as chosen before it is rendered. */
export interface ChatFacts {
  goal: string;
  latest: string | null;
  answered: boolean;
  /** Why the last request is not finished ("Not finished: …"), when it is not. */
  unfinished: string | null;
  /** Open work carried into "Still to do": the unfinished request, earlier ones, what was left running. */
  carried: string[];
  /** Done reports nothing in the session backs, and sub-tasks' own reports. */
  claims: string[];
  /** Items its own to-do list marks done with no work in the session to show them. */
  ticked: string[];
  rules: string[];
  refuted: { claim: string; reply: string }[];
  errors: string[];
  done: string[];
  /** Each changed file and its state ("src/a.ts — created"). */
  files: string[];
  /** Where it stopped: the usage-limit or memory line, when there is one. */
  stop: string | null;
  /** The first step, as the brief tells it. */
  firstStep: string;
  /** The last message it quotes. */
  lastMessage: string;
}

interface Step {
  text: string;
  inProgress: boolean;
}

export function buildLocalPack(input: BuildInput): Pack {
  const { detail } = input;
  const s = detail.summary;
  const project = input.project ?? null;
  const now = input.now ?? Date.now();
  const lean = input.lean ?? true;
  const cwd = s.cwd;

  const events = mergeAssistantTurns(detail.events ?? []);
  const userTexts: string[] = [];
  const agentTexts: string[] = [];
  events.forEach((e) => {
    // What a tool wrote into the user's turn is neither a request nor an answer.
    if (e.kind === 'user' && !isToolEcho(e.text ?? '')) userTexts.push(e.text ?? '');
    else if (e.kind === 'assistant') agentTexts.push(e.text ?? '');
  });
  // A complaint about an answer is said beside the request it complains
  // about, which stays the one to finish.
  const requestAt: number[] = [];
  events.forEach((e, i) => {
    if (e.kind !== 'user' || !isRequest(e.text ?? '')) return;
    if (requestAt.length > 0 && isComplaint(e.text ?? '')) return;
    requestAt.push(i);
  });
  const real = requestAt.map((i) => events[i].text ?? '');
  // The assistant's own words copied into a user's turn are no rule.
  const said = agentTexts.map((t) => squashSpace(t));
  const rules = extractRules(real).filter((r) => redactSecrets(r).count === 0 && !said.some((t) => t.includes(r)));
  // The goal is the first request that asks for work: an opening greeting or
  // a question about the folder is passed over when more follows.
  const goal = goalRequest(real);
  // A chat whose user asked for nothing (no turn, or only greetings and
  // pings; the summary's first prompt neither) and that left nothing open has
  // no task.
  const promptAsks = isRequest(s.first_prompt ?? '');
  const plan = planItems(events);
  const noTask = requestAt.length === 0 && !promptAsks && !plan.some((p) => p.status !== 'completed');
  const first = goal ?? (promptAsks ? s.first_prompt ?? '' : '');
  const done = reportedDone(events);
  // The most recent request, when one came after the goal.
  const goalIndex = goal === undefined ? -1 : real.indexOf(goal);
  const latest = real.length - 1 > goalIndex && goalIndex >= 0 ? real[real.length - 1] : null;
  // Whether the last request was answered, judged on what the session shows:
  // on its own events, each message as it came (a merged message would read
  // as an announcement when its first part is one).
  const lastRequestAt = requestAt.length > 0 ? requestAt[requestAt.length - 1] : -1;
  // Merging folds only assistant messages into the one before: every other
  // event keeps its place, found here, and its verdicts.
  const rawEvents = detail.events ?? [];
  const rawAt: number[] = [];
  rawEvents.forEach((e, r) => {
    if (!(e.kind === 'assistant' && r > 0 && rawEvents[r - 1].kind === 'assistant')) rawAt.push(r);
  });
  const rawRequestAt = requestAt.map((m) => rawAt[m]);
  const rawSettled = settledLater(rawEvents);
  const settled = rawAt.map((r) => rawSettled[r]);
  const limitStop = stoppedAtLimit(s, detail.events ?? []);
  const records = recordsResults(s.source);
  // The ticks of its latest to-do list that the session shows no work
  // behind, with where each was made.
  // Only the newest ticks are weighed: the brief lists few, and a list of
  // thousands costs no more than one of a few dozen.
  const unshownTicks = new Map<string, number>();
  if (plan.some((p) => p.status === 'completed')) {
    const ticks = planTicks(rawEvents);
    const judge = new TickJudge(rawEvents, planResults(rawEvents));
    const judged = new Set<string>();
    for (let k = plan.length - 1; k >= 0 && judged.size < TICKS_WEIGHED; k--) {
      const p = plan[k];
      if (p.status !== 'completed' || judged.has(p.content)) continue;
      judged.add(p.content);
      // Only a to-do list's ticks are weighed: a task's status is the tool's own.
      const tick = ticks.get(p.content);
      if (tick !== undefined && !judge.shown(tick, p.content)) unshownTicks.set(p.content, tick.at);
    }
  }
  let lastTurn: LastRequest =
    rawRequestAt.length > 0
      ? judgeLastRequest({
          events: rawEvents,
          at: rawRequestAt[rawRequestAt.length - 1],
          limitHit: limitStop,
          settled: rawSettled,
          path: (f) => relativePath(f, cwd),
          records,
        })
      : { answered: false, unfinished: null, nextAction: null };
  // Work its to-do list marks done in this turn that the session does not
  // show leaves the request open.
  const lastRaw = rawRequestAt.length > 0 ? rawRequestAt[rawRequestAt.length - 1] : -1;
  if (lastTurn.answered && [...unshownTicks.values()].some((at) => at > lastRaw)) {
    lastTurn = { answered: false, unfinished: B.tickedOpen, nextAction: null };
  }
  const answered = lastTurn.answered;
  // A file that only a call which never returned would have created may not
  // exist: the step line names it, the list does not.
  const touchedBefore = new Set(fileOps(events.slice(0, events.length - unfinishedCalls(rawEvents, records)), cwd).map((o) => o.path));
  const ops = fileOps(events, cwd).filter((o) => !o.created || touchedBefore.has(o.path));
  // A file a later step removed or moved is not changed at its old path.
  const removed = removedFiles(events, cwd);
  for (const op of ops) {
    const r = removed.get(op.path);
    if (r === undefined || r.at < op.last) continue;
    if (r.movedTo === null) op.deleted = true;
    else op.movedTo = r.movedTo;
  }
  const edited = ops.filter((o) => o.edits > 0);
  const runs = commandRuns(events);
  const ctxPct = s.context_window > 0 ? Math.round((s.context_tokens * 100) / s.context_window) : 0;
  const last = events[events.length - 1];
  // The step it was in the middle of, when the session could still show its result.
  const underWay = stepUnderWay(rawEvents, records);
  const blocks: Block[] = [];

  // goal
  if (!noTask) {
    const lines: string[] = [];
    if (first.trim() !== '') lines.push(quoteLines(first, 3000));
    const ruleSet = new Set(rules);
    // Only the last 12 are kept, so the requests are read from the end.
    const later: string[] = [];
    const goalAt = Math.max(0, goalIndex);
    for (let i = real.length - 2; i > goalAt && later.length < 12; i--) {
      const joined = squashSpace(
        real[i]
          .split(/(?<=[.!?])\s+/)
          .filter((sentence) => {
            const sq = squashSpace(sentence);
            return !ruleSet.has(sq.replace(/[.!\u3002\uff01]$/u, '')) && !isTrivialTurn(sq.replace(/[.!]+$/, ''));
          })
          .join(' '),
      );
      if (joined.length >= 15) later.unshift(`- ${cutText(joined, 240)}`);
    }
    if (later.length > 0) lines.push('', B.laterSaid, ...later);
    if (latest !== null) lines.push('', B.mostRecent, quoteLines(latest, 1500));
    blocks.push(makeBlock('goal', lines.join('\n'), { count: real.length }));
  }

  // next
  // Open work in order: the unfinished last request (in the words of its own
  // next step when the assistant said it), earlier requests nothing was
  // delivered for, the plan's open items, open lines of the last messages,
  // and what the session left running.
  // The open items its last reply names come first; a plan item that says
  // the same gives way to them. Like the plan's open items, they say how to
  // finish the last request.
  const own = ownOpenItems(lastReply(events));
  const openPlan = plan.some((p) => p.status !== 'completed') || own.length > 0;
  const carried = carriedWork(rawEvents, rawRequestAt, lastTurn, latest ?? first, openPlan);
  // An item handed to a sub-task that never reported back is left to the
  // step that checks the sub-task.
  const handed = handedToRunningSubtasks(rawEvents);
  const steps: Step[] = [
    ...own.map((text) => ({ text, inProgress: false })),
    ...carried.before.map((text) => ({ text, inProgress: false })),
    ...plan
      .filter((p) => p.status !== 'completed' && !own.some((o) => isSimilar(o, p.content)))
      .filter((p) => !(p.status === 'in_progress' && handed.has(p.content)))
      .map((p) => ({ text: p.content, inProgress: p.status === 'in_progress' })),
  ];
  // What was left running, unless an open step says as much.
  const runningSteps = carried.after.filter((text) => !steps.some((st) => isSimilar(st.text, text)));
  steps.push(...runningSteps.map((text) => ({ text, inProgress: false })));
  // done: the plan's finished items, then finished work the assistant
  // reported in its last ten messages. A claim the user's next request
  // contradicts is no finished work but an open problem, in the user's words.
  const planAt = (() => {
    for (let i = events.length - 1; i >= 0; i--) if (events[i].kind === 'todo' && Array.isArray(events[i].data)) return i;
    return events.length;
  })();
  // A tick of its own to-do list is finished work only when the session
  // shows the work behind it.
  const claims: { text: string; at: number; plan: boolean; shown: boolean }[] = plan
    .filter((p) => p.status === 'completed')
    .map((p) => ({ text: p.content, at: planAt, plan: true, shown: !unshownTicks.has(p.content) }));
  const answerAt: number[] = [];
  for (let i = events.length - 1; i >= 0 && answerAt.length < 10; i--) if (events[i].kind === 'assistant') answerAt.unshift(i);
  for (const at of answerAt) {
    for (const line of doneClaimLines([events[at].text ?? ''])) {
      if (claims.some((c) => isSimilar(c.text, line)) || steps.some((st) => isSimilar(st.text, line))) continue;
      claims.push({ text: line, at, plan: false, shown: true });
    }
  }
  const doneItems: string[] = [];
  const ticked: string[] = [];
  const refuted: string[] = [];
  const refutedFacts: ChatFacts['refuted'] = [];
  // A report of done work with no edit, command or result behind it since
  // the request it answers is a claim, not finished work.
  const unbacked: string[] = [];
  for (const c of claims) {
    const next = requestAt.find((i) => i > c.at);
    const reply = next === undefined ? '' : events[next].text ?? '';
    if (next !== undefined && isRefutation(reply)) {
      refuted.push(B.refuted(squashCut(c.text, 200), squashCut(reply, 260)));
      refutedFacts.push({ claim: c.text, reply });
    } else if (c.plan && !c.shown) {
      ticked.push(c.text);
    } else if (c.plan || isBacked(events, requestAt, c.at)) {
      doneItems.push(c.text);
    } else {
      unbacked.push(c.text);
    }
  }
  let firstStep = '';
  const claimLines = [
    ...unbacked.slice(-5).map((c) => B.claimed(squashCut(c, 200))),
    ...(ticked.length > 0 ? [B.ticked(ticked.slice(-14).map((t) => squashCut(t, 200)))] : []),
    ...subtaskReports(events).map((r) => B.subtaskSaid(squashCut(r, 300))),
  ];
  {
    // With no open step the first step is checking the answer to the last
    // request, else that request while it is still open; otherwise a
    // sentence, not a numbered step, pointing only at what the brief holds.
    const hasFiles = (lean ? edited : ops).length > 0;
    firstStep =
      steps.length > 0
        ? squashCut(steps[0].text, 300)
        : refuted.length > 0
          ? B.fixRefuted
          : answered
            ? done
              ? B.checkDone
              : B.checkAnswer
            : hasFiles
              ? B.fallbackStep
              : B.fallbackNoFiles;
    let text =
      steps.length > 0
        ? steps.map((st, i) => `${i + 1}. ${squashCut(st.text, 300)}${st.inProgress ? B.inProgress : ''}`).join('\n')
        : refuted.length > 0 || answered
          ? `1. ${firstStep}`
          : firstStep;
    if (noTask) firstStep = B.noTask;
    const missing = missingPages(first, edited, agentTexts);
    if (missing.length > 0) text += `\n\n${B.missing(missing)}`;
    blocks.push(makeBlock('next', noTask ? B.noTask : text, { count: steps.length }));
  }

  if (doneItems.length > 0) {
    blocks.push(makeBlock('done', doneItems.slice(-14).map((d) => `- ${squashCut(d, 300)}`).join('\n'), { count: doneItems.length }));
  }

  // rules
  if (rules.length > 0) {
    blocks.push(makeBlock('rules', rules.slice(-14).map((r) => `- ${r}`).join('\n'), { count: rules.length }));
  }

  // state
  let stopLine: string | null = null;
  let message = '';
  {
    const lines: string[] = [];
    if (limitStop) {
      // Only the chat's own limit state says it stopped there; its notice is
      // quoted as a person reads it.
      const note = readableLimitNote(s);
      const quoted = note !== null ? ` (“${cutText(note, 110)}”)` : '';
      stopLine = `${B.limitHit}${quoted}.`;
    } else if (ctxPct >= 80) {
      stopLine = B.memory(ctxPct);
    }
    if (stopLine !== null) lines.push(stopLine);
    if (done) lines.push(B.reportedDone);
    if (underWay) lines.push(B.midStep(stepText(last, cwd)));
    if (lastRequestAt >= 0) {
      if (answered) lines.push(B.answered(squashCut(latest ?? first, 140).replace(/[.!\u3002\uff01]$/u, '')));
      else if (lastTurn.unfinished !== null) lines.push(lastTurn.unfinished);
    }
    lines.push(...claimLines);
    message = lastAgentMessage(events, [...steps.map((st) => st.text), ...doneItems]);
    if (message !== '') lines.push(`${B.lastMessage}\n${quoteLines(message, lean ? 700 : 2600)}`);
    blocks.push(makeBlock('state', lines.length > 0 ? lines.join('\n') : B.noReply));
  }

  // errors
  const errorTexts: string[] = [];
  {
    // Only the last few are kept, so the errors are read from the end.
    const keep = lean ? 4 : 6;
    const lines: string[] = [];
    for (let i = events.length - 1; i >= 0 && lines.length < keep; i--) {
      const e = events[i];
      if (!((e.kind === 'result' && e.is_error === true) || e.kind === 'error')) continue;
      // A limit notice is the session stopping, which the state block tells.
      if (isLimitNotice(e.text ?? '')) continue;
      const fixed = settled[i];
      if (fixed && lean) continue;
      if (!fixed) errorTexts.push(e.text ?? '');
      let prefix = '';
      for (let j = i - 1; j >= Math.max(0, i - 3); j--) {
        const c = events[j].command;
        if (c) {
          prefix = `${code(squashCut(c, 100))}${B.failedWith}`;
          break;
        }
      }
      lines.unshift(`- ${fixed ? B.fixedLater : ''}${prefix}${squashCut(e.text ?? '', lean ? 280 : 420)}`);
    }
    lines.unshift(...refuted.map((r) => `- ${r}`));
    if (lines.length > 0) blocks.push(makeBlock('errors', lines.join('\n'), { count: lines.length }));
  }

  // files
  {
    const list = lean ? edited : ops;
    if (list.length > 0) {
      const changing = underWay && last.file ? relativePath(last.file, cwd) : null;
      const head = cwd
        ? `${B.projectFolder}${code(cutPath(cwd))}${s.branch ? `${B.gitBranch}${code(squashCut(s.branch, 120))}` : ''}\n\n`
        : '';
      const lines = list.slice(0, 40).map((f) => {
        const word = fileWord(f, lean, code);
        return `- ${code(cutPath(f.path))} — ${word}${changing === f.path ? B.beingChanged : ''}`;
      });
      if (list.length > 40) lines.push(B.andMore(list.length - 40));
      blocks.push(makeBlock('files', head + lines.join('\n'), { count: list.length }));
    }
  }

  // artifacts
  const artifacts = detail.artifacts ?? [];
  if (artifacts.length > 0) {
    const text = artifacts.map((a) => `### ${a.name}\n\n${cutText(a.content ?? '', lean ? 3500 : 6000)}`).join('\n\n');
    blocks.push(makeBlock('artifacts', text, { count: artifacts.length }));
  }

  // history
  const summaries = events.filter((e) => e.kind === 'note' && (e.tool === 'compact-summary' || e.tool === 'checkpoint'));
  if (summaries.length > 0) {
    const lastNote = summaries[summaries.length - 1];
    blocks.push(makeBlock('history', cutText(lastNote.text ?? '', lean ? 3000 : 9000), { count: summaries.length }));
  }

  // commands
  if (runs.length > 0) {
    const text = runs
      .slice(-15)
      .map((r) => `- ${code(cutText(r.cmd, 200))}${r.failed ? B.commandFailed : ''}`)
      .join('\n');
    blocks.push(makeBlock('commands', text, { count: runs.length, included: !lean }));
  }

  // project
  if (project) {
    blocks.push(makeBlock('project', projectMarkdown(project, now), { count: project.files_total, included: !lean }));
  }

  // conversation
  {
    // Every entry is counted; only the last 60 go into the part.
    const isEntry = (e: SessionEvent) => e.kind === 'assistant' || (e.kind === 'user' && isRequest(e.text ?? ''));
    let total = 0;
    for (const e of events) if (isEntry(e)) total += 1;
    const entries: string[] = [];
    for (let i = events.length - 1; i >= 0 && entries.length < 60; i--) {
      const e = events[i];
      if (!isEntry(e)) continue;
      entries.unshift(
        e.kind === 'user' ? `${B.user} ${squashCut(e.text ?? '', 500)}` : `${B.agent} ${squashCut(e.text ?? '', 280)}`,
      );
    }
    if (total > 2) {
      blocks.push(
        makeBlock('conversation', entries.join('\n\n'), { count: total, included: !lean && total < 80 }),
      );
    }
  }

  // activity
  {
    const lines = activityLines(input.activity ?? [], now);
    if (lines.length > 0) blocks.push(makeBlock('activity', lines.join('\n'), { count: lines.length, included: !lean }));
  }

  const fileFacts = edited.map((f) => `${f.path} — ${fileWord(f, true, (p) => p)}`);
  input.onFacts?.({
    goal: first,
    latest,
    answered,
    unfinished: lastTurn.unfinished,
    carried: [...own, ...carried.before, ...runningSteps],
    claims: [...unbacked.slice(-5), ...subtaskReports(events)],
    ticked: ticked.slice(-14),
    rules,
    refuted: refutedFacts,
    errors: errorTexts,
    done: doneItems.slice(-14),
    files: fileFacts,
    stop: stopLine,
    firstStep,
    lastMessage: message,
  });

  const shots: PackShot[] = [...(detail.images ?? []).slice(0, 6), ...(input.shots ?? [])].map((sh) => ({
    ...sh,
    included: (sh as { included?: boolean }).included ?? true,
  }));

  // A blank title reads as the goal, or as the source's session; it stays on one line.
  const sourceLabel = labelForSource(s.source, s.source_label);
  // A greeting is no title when a request that states the work came later.
  const given = squashSpace(s.title ?? '');
  const ownTitle = given !== '' && isSmallTalk(given) && isSubstantial(first) ? '' : given;
  const title = redactSecrets(ownTitle || squashCut(first, 70) || `${sourceLabel} session`).text;
  return {
    id: newId('p'),
    createdAt: now,
    updatedAt: now,
    title,
    sessionId: s.id,
    source: s.source,
    sourceLabel,
    project: project?.root ?? s.cwd ?? null,
    model: s.model,
    blocks,
    shots,
    mode: 'local',
    zeltos: [],
    stats: {
      contextTokens: s.context_tokens,
      contextWindow: s.context_window,
      limitHit: limitStop,
      limitNote: s.limit_note,
      turns: s.user_turns + s.assistant_turns,
    },
  };
}

/** A listed file's state: deleted, moved, created, edited (with its count in complete), or read. */
function fileWord(f: FileOp, lean: boolean, code: (path: string) => string): string {
  if (f.deleted) return 'deleted';
  if (f.movedTo !== undefined) return `moved to ${code(cutPath(f.movedTo))}`;
  if (f.created) return 'created';
  if (f.edits > 0) return lean ? 'edited' : `edited ×${f.edits}`;
  return 'read';
}

/** Its last reply: the newest assistant message that says more than a limit notice. */
function lastReply(events: readonly SessionEvent[]): string {
  for (let i = events.length - 1; i >= 0; i--) {
    if (events[i].kind !== 'assistant') continue;
    const said = withoutLimitLines(events[i]);
    if (said.trim() !== '') return said;
  }
  return '';
}

/** Open work that the session itself shows, before and after the plan's open items. */
function carriedWork(
  events: readonly SessionEvent[],
  requestAt: readonly number[],
  lastTurn: LastRequest,
  lastRequest: string,
  openPlan: boolean,
): { before: string[]; after: string[] } {
  const before: string[] = [];
  // Its own next step comes first; else finishing the request, unless the
  // plan's open items already say how.
  if (requestAt.length > 0 && !lastTurn.answered && (lastTurn.nextAction !== null || !openPlan)) {
    // A last request that says the work still fails asks for a fix.
    before.push(
      lastTurn.nextAction !== null
        ? B.carryOn(squashCut(lastTurn.nextAction, 240).replace(/[.!\u3002\uff01]$/u, ''))
        : isRefutation(lastRequest)
          ? B.fixReported(requestQuote(lastRequest))
          : B.finishLast(requestQuote(lastRequest)),
    );
  }
  for (const r of earlierUnanswered(events, requestAt)) before.push(B.earlier(requestQuote(r)));
  return { before, after: leftRunning(events) };
}

/** A request as a step quotes it: its words before any code block, squashed and cut. */
function requestQuote(text: string): string {
  const fence = text.indexOf('```');
  return squashCut(fence > 0 ? text.slice(0, fence) : text, 200);
}

/** Whether the session shows work in the turn of a report: between the request it answers and the next. */
function isBacked(events: readonly SessionEvent[], requestAt: readonly number[], at: number): boolean {
  let from = -1;
  let to = events.length;
  for (const r of requestAt) {
    if (r < at) from = r;
    else if (r > at) {
      to = r;
      break;
    }
  }
  return workBetween(events, from, to);
}

/** What sub-tasks reported when they came back, the last three. */
function subtaskReports(events: readonly SessionEvent[]): string[] {
  return events.filter((e) => e.kind === 'result' && e.tool === 'new_task' && (e.text ?? '').trim() !== '').map((e) => e.text ?? '').slice(-3);
}

export function blankPack(title: string, project: string | null, now = Date.now()): Pack {
  return {
    id: newId('p'),
    createdAt: now,
    updatedAt: now,
    title,
    source: 'manual',
    sourceLabel: labelForSource('manual'),
    project: project ?? null,
    blocks: [makeBlock('notes', B.blankNote, { source: 'user' })],
    shots: [],
    mode: 'local',
    zeltos: [],
    stats: { contextTokens: 0, contextWindow: 0, limitHit: false, turns: 0 },
  };
}
