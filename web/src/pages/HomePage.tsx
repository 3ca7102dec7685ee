// Home: the greeting, the chat that needs attention, a chat whose limit has
// reset, the usage limits, quick actions and the recent chats.

import {
  AlertTriangle,
  ArrowRight,
  Camera,
  Check,
  ClipboardPaste,
  FilePlus2,
  FileUp,
  Search,
} from 'lucide-preact';
import { useMemo, useState } from 'preact/hooks';
import type { SessionSummary, UsageLimit } from '../api/types';
import { EmptyState, Meter, SourceLogo, useClock, useCountUp, useScrollHint, WordClip } from '../components/shared';
import {
  compactCount,
  contextPercent,
  folderName,
  limitWindowLabel,
  relativeTime,
  resetTimeText,
  sessionSourceName,
  timeLeftText,
  wholeWordTitle,
} from '../lib/format';
import {
  cardTone,
  chatSources,
  followingLine,
  greeting,
  homeChats,
  limitPct,
  limitTone,
  mainChat,
  nextHomeChange,
  readyAgainChat,
  recentChats,
  rowTag,
  shownLimit,
  stoppedTool,
  toolReset,
  waitingForReset,
} from '../lib/home';
import { sourceEntry } from '../lib/pack';
import { favoriteTargetOf } from '../state/packActions';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';

const T = texts.home;
const FIRST_ROWS = 14;
const MORE_ROWS = 20;

/** The user's usual target for a chat's folder. */
function useFavoriteTarget(folder: string | null, stopped: string | null): { id: string; name: string } | null {
  const settings = useAppState((s) => s.settings);
  const targets = useAppState((s) => s.targets);
  const sessions = useAppState((s) => s.sessions);
  const limits = useAppState((s) => s.limits);
  return useMemo(
    () => favoriteTargetOf({ settings, targets, sessions, limits }, folder, stopped),
    [settings, targets, sessions, limits, folder, stopped],
  );
}

// A chat its store could be read only in part of says so in its line.
function metaLine(s: SessionSummary, now: number): string {
  const line = `${sessionSourceName(s)} · ${folderName(s.cwd)} · ${relativeTime(s.updated, now)}`;
  return s.listing ? `${line} · ${T.readInPart}` : line;
}

export function HomePage() {
  const app = useAppStoreApi();
  const chipRow = useScrollHint<HTMLDivElement>();
  const sessions = useAppState((s) => s.sessions);
  const pasted = useAppState((s) => s.pasted);
  const dismissed = useAppState((s) => s.dismissed);
  const limits = useAppState((s) => s.limits);
  const resetReminder = useAppState((s) => s.settings.alerts.resetReminder);
  const autosaved = useAppState((s) => s.autosaved);
  const [filter, setFilter] = useState('all');
  const [shown, setShown] = useState(FIRST_ROWS);

  const chats = homeChats(sessions, pasted);
  // The card, the rows and the tiles are drawn again as the clock moves
  // them (a chat stops working, "just now" grows old, a window runs down).
  const now = useClock((at) => {
    const card = mainChat(chats, at);
    const saved = card ? autosaved[card.id] : undefined;
    return nextHomeChange(chats, limits, saved ? [saved.ts] : [], at);
  });
  const main = mainChat(chats, now);
  const ready = readyAgainChat(chats, dismissed, resetReminder, now);
  const recent = recentChats(chats, main, filter);
  const sources = chatSources(chats);
  const choose = (id: string) => {
    setFilter(id);
    setShown(FIRST_ROWS);
  };

  return (
    <div class="page">
      <header class="page-head">
        <h1>
          {greeting(new Date(now).getHours())}. <em>{main && waitingForReset(main, now) ? T.keepGoing : T.allInHand}</em>
        </h1>
        <p>{followingLine(sessions)}</p>
      </header>

      {ready && <ReadyAgainCard session={ready} />}

      {main ? (
        <SessionCard session={main} />
      ) : (
        <section class="card">
          <EmptyState
            title={T.emptyTitle}
            text={T.emptyText}
            action={
              <button type="button" class="btn primary" onClick={() => app.setState({ pasteOpen: true })}>
                {T.bringWebChat}
              </button>
            }
          />
        </section>
      )}

      {limits.length > 0 && (
        <>
          <h2 class="section-title">{T.usageLimits}</h2>
          <div class="limits">
            {limits.map((l) => (
              <LimitRow key={`${l.tool}:${l.window_min}`} limit={l} />
            ))}
          </div>
        </>
      )}

      <h2 class="section-title">{T.quickActions}</h2>
      <QuickActions />

      {chats.length > 1 && (
        <>
          <h2 class="section-title row between">
            <span>{T.recentChats}</span>
            <button type="button" class="link-btn row" onClick={() => app.setState({ paletteOpen: true })}>
              <Search size={13} aria-hidden="true" />
              {T.searchAll}
            </button>
          </h2>
          {sources.length > 1 && (
            <div ref={chipRow} class="chips" role="group" aria-label={T.filterLabel}>
              <button
                type="button"
                class={`chip${filter === 'all' ? ' on' : ''}`}
                aria-pressed={filter === 'all'}
                onClick={() => choose('all')}
              >
                {T.all}
              </button>
              {sources.map((id) => (
                <button
                  key={id}
                  type="button"
                  class={`chip${filter === id ? ' on' : ''}`}
                  aria-pressed={filter === id}
                  onClick={() => choose(id)}
                >
                  <SourceLogo source={id} size="xs" />
                  {sourceEntry(id).name}
                </button>
              ))}
            </div>
          )}
          {recent.length === 0 ? (
            <p class="empty small">{T.noChatsFromAi}</p>
          ) : (
            <div class="list mt-8">
              {recent.slice(0, shown).map((s) => (
                <SessionRow key={s.id} session={s} now={now} />
              ))}
            </div>
          )}
          {recent.length > shown && (
            <button type="button" class="more-btn mt-8" onClick={() => setShown(shown + MORE_ROWS)}>
              {T.showMore(recent.length - shown)}
            </button>
          )}
        </>
      )}
    </div>
  );
}

function QuickActions() {
  const app = useAppStoreApi();
  const actions = app.getState();
  return (
    <div class="quick">
      <button type="button" title={T.pasteChatTip} onClick={() => app.setState({ pasteOpen: true })}>
        <ClipboardPaste size={20} aria-hidden="true" />
        <span>{T.pasteChat}</span>
      </button>
      <button type="button" title={T.importFileTip} onClick={() => void actions.importFile()}>
        <FileUp size={20} aria-hidden="true" />
        <span>{T.importFile}</span>
      </button>
      <button type="button" title={T.screenshotTip} onClick={() => void actions.addShot('screen')}>
        <Camera size={20} aria-hidden="true" />
        <span>{T.screenshot}</span>
      </button>
      <button type="button" title={T.blankHandoffTip} onClick={() => void actions.newPack()}>
        <FilePlus2 size={20} aria-hidden="true" />
        <span>{T.blankHandoff}</span>
      </button>
    </div>
  );
}

export function SessionCard({ session: s }: { session: SessionSummary }) {
  const app = useAppStoreApi();
  const detail = useAppState((st) => st.settings.detail);
  const resetReminder = useAppState((st) => st.settings.alerts.resetReminder);
  const saved = useAppState((st) => st.autosaved[s.id]);
  const sessions = useAppState((st) => st.sessions);
  const limits = useAppState((st) => st.limits);
  const now = Date.now();
  // The one-tap choice for a chat stopped at its limit is never the tool that stopped.
  const favorite = useFavoriteTarget(s.cwd, stoppedTool(s, now));
  const pct = contextPercent(s);
  const tone = cardTone(s, now);
  // A usage stop says nothing about the chat's memory: the bar shows the memory as it is.
  const barValue = pct ?? 0;
  const counter = useCountUp(barValue, `memory:${s.id}`);
  const act = app.getState();

  let kicker;
  if (tone === 'rose') {
    kicker = (
      <span class="kicker rose row">
        <AlertTriangle size={13} aria-hidden="true" />
        {T.kickerNeedsYou}
      </span>
    );
  } else if (tone === 'amber') {
    kicker = (
      <span class="kicker amber row">
        <AlertTriangle size={13} aria-hidden="true" />
        {T.kickerMemory}
      </span>
    );
  } else if (tone === 'accent') {
    kicker = <span class="kicker status mint">{T.kickerWorking}</span>;
  } else {
    kicker = <span class="kicker status muted">{T.kickerLatest}</span>;
  }

  const meterTone = tone === 'calm' ? 'accent' : tone;
  // The same reset time as the tool's usage tile: the chat's own notice, else the tile's estimate.
  const own = s.resets_at !== null && s.resets_at > now ? { at: s.resets_at, fromNotice: true } : null;
  const waiting = waitingForReset(s, now);
  const reset = waiting ? (own ?? toolReset(s.source, sessions, limits, now)) : null;
  const resetLater = reset !== null && resetReminder;

  return (
    <section class={`card hero${tone === 'accent' ? '' : ` ${tone}`}`} aria-label={T.cardLabel}>
      {kicker}
      <WordClip tag="h2" class="title clamp2" tip={s.title} text={wholeWordTitle(s.title)} />
      <div class="meta row">
        <SourceLogo source={s.source} size="xs" />
        <span class="ellipsis">{metaLine(s, now)}</span>
      </div>
      {pct !== null && (
        <div class="mt-12">
          <Meter pct={barValue} tone={meterTone} />
          <div class="row between mt-8 tiny">
            <span class="muted" title={T.memoryTip}>
              {counter === 100 ? T.memoryFull : T.memoryPct(counter)}
            </span>
            {s.model && detail === 'advanced' && <span class="faint">{s.model}</span>}
          </div>
        </div>
      )}
      {waiting && (
        <p class="note rose row top mt-12">
          <AlertTriangle size={15} aria-hidden="true" />
          <span>
            {T.stoppedNote}
            {resetLater && T.resetsNote(resetTimeText(reset.at, now), reset.fromNotice)}
          </span>
        </p>
      )}
      <div class="mt-16">
        {favorite ? (
          <button
            type="button"
            class="btn primary lg block"
            title={T.continueTip}
            onClick={() => void act.openContinueWith(favorite.id, s.id)}
          >
            {T.continueIn(favorite.name)}
            <ArrowRight size={18} aria-hidden="true" />
          </button>
        ) : (
          <button type="button" class="btn primary lg block" onClick={() => void act.openContinue(s.id)}>
            {T.continueElsewhere}
            <ArrowRight size={18} aria-hidden="true" />
          </button>
        )}
      </div>
      <div class="row center mt-12 links">
        {favorite && (
          <button type="button" class="link-btn" onClick={() => void act.openContinue(s.id)}>
            {T.chooseAnother}
          </button>
        )}
        <button type="button" class="link-btn" onClick={() => void act.reviewSession(s.id)}>
          {T.review}
        </button>
      </div>
      {saved?.refused && (
        <p class="note amber row top tiny mt-12" title={texts.projects.autoSaveRefused}>
          <AlertTriangle size={13} aria-hidden="true" />
          <span>{saved.refused}</span>
        </p>
      )}
      {saved && !saved.refused && (
        <p class="row center tiny muted mt-12" title={saved.path}>
          <Check size={13} aria-hidden="true" />
          <span>
            {T.keptSaved(folderName(s.cwd))}
            <span class="when">{relativeTime(saved.ts, now)}</span>
          </span>
        </p>
      )}
    </section>
  );
}

export function ReadyAgainCard({ session: s }: { session: SessionSummary }) {
  const app = useAppStoreApi();
  const name = sessionSourceName(s);
  const act = app.getState();
  return (
    <section class="card hero">
      <span class="kicker green row">
        <Check size={13} aria-hidden="true" />
        {T.readyKicker}
      </span>
      <p class="mt-8">{T.readyText(name, resetTimeText(s.resets_at as number), wholeWordTitle(s.title))}</p>
      <div class="row mt-12">
        <button type="button" class="btn sm primary" onClick={() => void act.continueInSameTool(s)}>
          {T.continueIn(name)}
        </button>
        <button type="button" class="btn sm quiet" onClick={() => act.dismiss(s.id)}>
          {T.notNow}
        </button>
      </div>
    </section>
  );
}

export function LimitRow({ limit: row }: { limit: UsageLimit }) {
  const contextPct = useAppState((s) => s.settings.alerts.contextPct);
  const sessions = useAppState((s) => s.sessions);
  const limits = useAppState((s) => s.limits);
  const now = Date.now();
  const { limit: l, reset } = shownLimit(row, sessions, limits, now);
  const pct = limitPct(l);
  const tone = limitTone(l, contextPct);
  const counter = useCountUp(pct ?? 0, `limit:${l.tool}:${l.window_min}`);
  const tip = l.tool === 'claude-code' ? T.limitClaudeTip : T.limitCodexTip;
  const figureTone = tone === 'rose' || tone === 'amber' ? tone : '';
  // A limit the assistant itself said it reached is no estimate: its figure is called as its reset time is.
  const exactFigure = l.exact || (l.limited && reset?.fromNotice === true);

  let figure;
  if (!l.active) {
    figure = <span class="big">{T.notActiveFigure}</span>;
  } else if (pct === null) {
    figure = (
      <span class="big">
        {compactCount(l.tokens)} <small>{T.tokensWord}</small>
      </span>
    );
  } else {
    figure = (
      <span class={`big ${figureTone}`}>
        {counter}% <small>{exactFigure ? T.usedWord : T.usedEstimate}</small>
      </span>
    );
  }

  let last: string;
  if (l.active) {
    if (l.limited && reset) {
      // The tile says whether the time is the assistant's own word or an estimate.
      last = reset.fromNotice
        ? T.backAtNotice(resetTimeText(reset.at, now), texts.limitToolName(l.tool))
        : T.backAtEstimate(resetTimeText(reset.at, now));
    } else if (l.limited && l.resets_at !== null) last = T.backAt(resetTimeText(l.resets_at, now));
    else if (l.resets_at !== null) last = T.resets(resetTimeText(l.resets_at, now), timeLeftText(l.resets_at, now));
    else if (l.window_start !== null) last = T.since(resetTimeText(l.window_start, now));
    else last = '';
  } else {
    last = l.tool === 'claude-code' ? T.notRunningClaude : T.notRunning;
  }
  if (l.weekly_pct !== null && l.weekly_pct !== undefined) last += T.weekly(l.weekly_pct);

  return (
    <div class={`limit ${tone}`} title={tip}>
      <div class="hd row">
        <SourceLogo source={l.tool} size="xs" />
        <span class="ellipsis">
          {texts.limitToolName(l.tool)} · {limitWindowLabel(l.window_min).toLowerCase()}
        </span>
      </div>
      {figure}
      {l.active && pct !== null && <Meter pct={pct} tone={tone} />}
      <div class="ln">{last}</div>
    </div>
  );
}

export function SessionRow({ session: s, now }: { session: SessionSummary; now: number }) {
  const app = useAppStoreApi();
  const packs = useAppState((st) => st.packs);
  const tag = rowTag(s, packs, now);
  return (
    <button type="button" class="item row" onClick={() => void app.getState().openSession(s.id)}>
      <SourceLogo source={s.source} size="sm" />
      <span class="grow col">
        <WordClip class="t ellipsis" tip={s.title} text={wholeWordTitle(s.title)} />
        <span class="m ellipsis" title={s.listing ? texts.settings.readInPart(s.listing) : undefined}>
          {metaLine(s, now)}
        </span>
      </span>
      {tag && <span class={`tag ${tag.tone}`}>{tag.text}</span>}
    </button>
  );
}
