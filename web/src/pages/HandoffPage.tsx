// The Hand-off page: what the next AI gets from the open pack, part by part,
// with the next step, screenshots and the way on to another AI. Every text
// from a chat or an AI is drawn as text.

import {
  Activity,
  ArrowLeft,
  ArrowRight,
  Camera,
  ChevronDown,
  ChevronUp,
  CircleCheck,
  ClipboardPaste,
  Clock,
  Copy,
  Ellipsis,
  Eye,
  EyeOff,
  FileText,
  Flag,
  FolderGit2,
  ListChecks,
  MessageSquareText,
  MessagesSquare,
  Pin,
  Plus,
  RefreshCw,
  Route,
  Shield,
  StickyNote,
  Terminal,
  Trash2,
  TriangleAlert,
  WandSparkles,
  type LucideIcon,
} from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { BottomBar, EmptyState, SourceLogo, ToggleSwitch, useFitToBox } from '../components/shared';
import { folderName, relativeTime, sizeWord } from '../lib/format';
import { blockPeek, nextStepChoices, nextStepText, packTokens, shortenedChatTargets } from '../lib/handoff';
import { countSecrets, priorities, sourceEntry, type Block, type BlockKind, type Pack, type Priority } from '../lib/pack';
import { providerReady } from '../lib/providers';
import { findTarget, targetCatalogue } from '../lib/targets';
import { groupThousands, formatTokens } from '../lib/tokens';
import { stoppedTool } from '../lib/home';
import { packMovedOn } from '../state/freshness';
import { favoriteTargetOf } from '../state/packActions';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';

const T = texts.handoffPage;

type Icon = LucideIcon;

export interface BlockLabel {
  label: string;
  help: string;
  icon: Icon;
  core: boolean;
}

const icons: Record<BlockKind, [Icon, boolean]> = {
  goal: [MessageSquareText, true],
  state: [Flag, true],
  next: [ListChecks, true],
  done: [CircleCheck, true],
  rules: [Pin, true],
  files: [FileText, true],
  notes: [StickyNote, true],
  errors: [TriangleAlert, false],
  artifacts: [Route, false],
  history: [Clock, false],
  commands: [Terminal, false],
  project: [FolderGit2, false],
  conversation: [MessagesSquare, false],
  activity: [Activity, false],
};

export const blockLabels: Record<BlockKind, BlockLabel> = Object.fromEntries(
  (Object.keys(icons) as BlockKind[]).map((k) => [
    k,
    { ...T.blocks[k], icon: icons[k][0], core: icons[k][1] },
  ]),
) as Record<BlockKind, BlockLabel>;

export const priorityOrder: readonly Priority[] = priorities;

const COUNTED: readonly BlockKind[] = ['next', 'done', 'rules', 'files', 'errors'];
/** The one-line preview of a part, or the empty part's invitation. */
export function partPeek(block: Pick<Block, 'body'>): string {
  return blockPeek(block.body, T.emptyPeek);
}

/** The chat sites, other than the desktop app, that would get a shortened brief. */
const webChats = targetCatalogue.filter((t) => t.kind === 'chat' && t.id !== 'claude-desktop');

export function fitLine(pack: Pack): string {
  const shortened = shortenedChatTargets(pack, webChats);
  const names = webChats.filter((t) => shortened.has(t.id)).map((t) => t.name);
  if (names.length === 0) return T.fitsEvery;
  const joined =
    names.length <= 3
      ? names.join(' and ')
      : `${names.slice(0, 3).join(', ')} and ${T.moreSites(names.length - 3)}`;
  return T.fitLine(joined);
}

export function hiddenSecrets(pack: Pack): number {
  return countSecrets(pack.blocks.filter((b) => b.included));
}

export function HandoffPage() {
  const app = useAppStoreApi();
  const pack = useAppState((s) => s.current());
  if (!pack) {
    return (
      <div class="page">
        <EmptyState
          title={T.emptyTitle}
          text={T.emptyText}
          action={
            <button type="button" class="btn primary" onClick={() => app.getState().go('home')}>
              {T.emptyAction}
            </button>
          }
        />
      </div>
    );
  }
  return <PackView pack={pack} />;
}

/**
 * The pack's name: a field that wraps over as many lines as the name needs,
 * so that no width cuts it; the name itself stays one line of text.
 */
function TitleField(props: { value: string; onChange: (title: string) => void }) {
  const ref = useFitToBox<HTMLTextAreaElement>((el) => {
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [props.value]);
  return (
    <textarea
      ref={ref}
      class="title-input"
      rows={1}
      aria-label={T.nameLabel}
      value={props.value}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.preventDefault();
      }}
      onInput={(e) => props.onChange(e.currentTarget.value.replace(/[\r\n]+/g, ' '))}
    />
  );
}

function PackView({ pack }: { pack: Pack }) {
  const app = useAppStoreApi();
  const detail = useAppState((s) => s.settings.detail);
  const provider = useAppState((s) => s.settings.ai.provider);
  const keys = useAppState((s) => s.keys);
  const customTargets = useAppState((s) => s.settings.customTargets);
  const settings = useAppState((s) => s.settings);
  const detected = useAppState((s) => s.targets);
  const summary = useAppState((s) => (pack.sessionId ? s.sessions.find((x) => x.id === pack.sessionId) : undefined));
  const movedOn = packMovedOn(pack, summary);
  // The header tells when the chat was last active: the listed chat's time,
  // else the time of the chat the pack was read from, else (a pack written
  // by hand) the pack's own.
  const chatTime = summary?.updated ?? pack.builtFrom?.updated ?? pack.updatedAt;
  // A chat stopped at its limit is not handed back to the tool that stopped.
  const stopped = summary ? stoppedTool(summary) : pack.stats?.limitHit ? pack.source : null;
  const sessions = useAppState((s) => s.sessions);
  const limits = useAppState((s) => s.limits);
  const favorite = useMemo(
    () => favoriteTargetOf({ settings, targets: detected, sessions, limits }, pack.project, stopped),
    [settings, detected, sessions, limits, pack.project, stopped],
  );
  const act = app.getState();
  const [openId, setOpenId] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const advanced = detail === 'advanced';

  // Worked out once per change of the pack, not on every redraw.
  const size = useMemo(() => packTokens(pack), [pack]);
  const fit = useMemo(() => fitLine(pack), [pack]);
  const hidden = hiddenSecrets(pack);
  const baseUrls = useAppState((s) => s.settings.ai.baseUrls);
  const polishReady = providerReady(provider, keys, baseUrls);
  const nextKind = pack.nextStep?.kind ?? 'finish';
  const label = pack.sourceLabel || sourceEntry(pack.source).name;

  const core = pack.blocks.filter((b) => blockLabels[b.kind]?.core);
  const details = pack.blocks.filter((b) => !blockLabels[b.kind]?.core);
  const showDetails = advanced || expanded;
  const lastHandoff = pack.zeltos[pack.zeltos.length - 1];

  const copyAll = () => act.copyBrief(pack.id);

  const card = (b: Block) => (
    <BlockCard
      key={b.id}
      pack={pack}
      block={b}
      open={openId === b.id}
      onToggle={() => setOpenId(openId === b.id ? null : b.id)}
      advanced={advanced}
    />
  );

  return (
    <div class="page handoff">
      <div class="row between">
        <button type="button" class="back" onClick={() => act.go('home')}>
          <ArrowLeft size={16} aria-hidden="true" /> {T.back}
        </button>
        {pack.sessionId && (
          <button
            type="button"
            class="btn xs quiet"
            title={T.readAgainTip}
            onClick={() => void act.openSession(pack.sessionId!, true)}
          >
            <RefreshCw size={13} aria-hidden="true" /> {T.readAgain}
          </button>
        )}
      </div>

      {movedOn && (
        <p class="note amber small row between moved-on" role="status">
          <span>{T.movedOn}</span>
          <button type="button" class="btn xs" onClick={() => void act.upToDate(pack.id)}>
            <RefreshCw size={13} aria-hidden="true" /> {T.bringUpToDate}
          </button>
        </p>
      )}
      {pack.awaitsPolish && (
        <p class="note violet small row between awaits-polish" role="status">
          <span>{T.polishedBefore}</span>
          {polishReady && (
            <button type="button" class="btn xs" onClick={() => void act.polishPack(pack.id)}>
              <WandSparkles size={13} aria-hidden="true" /> {T.polishAgain}
            </button>
          )}
        </p>
      )}
      {(pack.pendingParts ?? []).map((fresh) => (
        <div key={fresh.id} class="note amber small col pending-part" role="group">
          <span>
            {(fresh.source === 'ai' ? T.polishedPart : T.changedPart)(blockLabels[fresh.kind]?.label ?? fresh.title)}
          </span>
          <span class="peek ellipsis muted">{partPeek(fresh)}</span>
          <div class="row mt-8">
            <button type="button" class="btn xs primary" onClick={() => act.answerPart(pack.id, fresh.kind, true)}>
              {T.useNew}
            </button>
            <button type="button" class="btn xs quiet" onClick={() => act.answerPart(pack.id, fresh.kind, false)}>
              {T.keepMine}
            </button>
          </div>
        </div>
      ))}

      <TitleField value={pack.title} onChange={(title) => act.updatePack(pack.id, { title })} />
      <p class="row small muted source-line">
        <SourceLogo source={pack.source} size="xs" />
        <span>
          {T.from(label)}
          {pack.project ? ` · ${folderName(pack.project)}` : ''}
          {' · '}
          <span class="when">{relativeTime(chatTime)}</span>
        </span>
      </p>

      <section class="card">
        <div class="row between">
          <h2>{T.readyTitle}</h2>
          <span class="tag mint">{advanced ? T.tokens(groupThousands(size)) : sizeWord(size)}</span>
        </div>
        <p class="small muted">{fit}</p>
        {hidden > 0 && (
          <p class="note mint small">
            <Shield size={14} aria-hidden="true" />
            <span>{T.hiddenPack(hidden)}</span>
          </p>
        )}
        <div class="row between mt-12">
          {polishReady ? (
            <button type="button" class="btn" title={T.polishTip} onClick={() => void act.polishPack(pack.id)}>
              <WandSparkles size={15} aria-hidden="true" /> {T.polish}
            </button>
          ) : (
            <button type="button" class="btn quiet" title={T.polishOwnTip} onClick={() => act.go('settings')}>
              <WandSparkles size={15} aria-hidden="true" /> {T.polishOwn}
            </button>
          )}
          <button type="button" class="btn" title={T.copyTip} onClick={() => void copyAll()}>
            <Copy size={15} aria-hidden="true" /> {T.copy}
          </button>
        </div>
      </section>

      <h2 class="section-title">{T.nextTitle}</h2>
      <NextStep pack={pack} kind={nextKind} />

      <h2 class="section-title row between">
        <span>{T.whatItGets}</span>
        <span class="hint small muted">{T.tapHint}</span>
      </h2>
      <div class="parts col">
        {core.map(card)}
        {showDetails && details.map(card)}
      </div>
      {!advanced && details.length > 0 && (
        <button type="button" class="more-btn" onClick={() => setExpanded(!expanded)}>
          {expanded ? <ChevronUp size={15} aria-hidden="true" /> : <ChevronDown size={15} aria-hidden="true" />}
          {expanded ? T.fewerDetails : T.moreDetails(details.length, details.map((b) => blockLabels[b.kind].label))}
        </button>
      )}
      <button type="button" class="more-btn" onClick={() => act.addBlock(pack.id, 'notes', '')}>
        <Plus size={15} aria-hidden="true" /> {T.addNote}
      </button>

      <h2 class="section-title row between">
        <span>{T.screenshots}</span>
        <button type="button" class="btn xs quiet" title={T.pasteSnipTip} onClick={() => void act.addShot('clipboard')}>
          <ClipboardPaste size={13} aria-hidden="true" /> {T.pasteSnip}
        </button>
      </h2>
      <div class="shots">
        {pack.shots.map((s, i) => (
          <div key={s.path} class={`shot${s.included === false ? ' off' : ''}`}>
            <img src={app.outside.shotUrl(s.path)} alt={T.shotAlt(i + 1)} loading="lazy" />
            <div class="tools">
              <button
                type="button"
                title={s.included === false ? T.include : T.leaveOut}
                aria-label={s.included === false ? T.include : T.leaveOut}
                onClick={() => act.toggleShot(pack.id, s.path)}
              >
                {s.included === false ? <Eye size={13} aria-hidden="true" /> : <EyeOff size={13} aria-hidden="true" />}
              </button>
              <button
                type="button"
                title={T.copyImage}
                aria-label={T.copyImage}
                onClick={() =>
                  app.outside.backend.copyImage(s.path).then(
                    () => act.toast('ok', T.imageCopied),
                    (e) => act.reportFailure(e, { raw: true }),
                  )
                }
              >
                <Copy size={13} aria-hidden="true" />
              </button>
              <button type="button" title={T.remove} aria-label={T.remove} onClick={() => act.removeShot(pack.id, s.path)}>
                <Trash2 size={13} aria-hidden="true" />
              </button>
            </div>
          </div>
        ))}
        <button type="button" class="shot add" title={T.takeOneTip} onClick={() => void act.addShot('screen')}>
          <Camera size={18} aria-hidden="true" />
          <span class="tiny">{T.takeOne}</span>
        </button>
      </div>

      <div class="row between small muted mt-16">
        <span>
          {lastHandoff && (
            <>
              {T.lastExported[lastHandoff.target] ??
                T.lastContinued(findTarget(lastHandoff.target, customTargets)?.name ?? T.anotherAi)}{' '}
              <span class="when">{relativeTime(lastHandoff.ts)}</span>
            </>
          )}
        </span>
        <button type="button" class="btn xs quiet danger" onClick={() => act.deletePack(pack.id)}>
          {T.deleteHandoff}
        </button>
      </div>

      <BottomBar>
        {favorite ? (
          <>
            <button
              type="button"
              class="btn primary lg grow"
              title={T.continueTip}
              onClick={() => void act.openContinueWith(favorite.id)}
            >
              {T.continueIn(favorite.name)} <ArrowRight size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              class="btn lg icon"
              title={T.chooseAnother}
              aria-label={T.chooseAnother}
              onClick={() => app.setState({ continueOpen: true, continueTarget: null })}
            >
              <Ellipsis size={18} aria-hidden="true" />
            </button>
          </>
        ) : (
          <button
            type="button"
            class="btn primary lg block"
            onClick={() => app.setState({ continueOpen: true, continueTarget: null })}
          >
            {T.continueElsewhere} <ArrowRight size={16} aria-hidden="true" />
          </button>
        )}
      </BottomBar>
    </div>
  );
}

function NextStep({ pack, kind }: { pack: Pack; kind: string }) {
  const app = useAppStoreApi();
  const act = app.getState();
  const custom = kind === 'custom';
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (custom) field.current?.focus();
  }, [custom]);
  return (
    <>
      <div class="chips wrap">
        {nextStepChoices.map((c) => (
          <button
            key={c.kind}
            type="button"
            class={`chip${kind === c.kind ? ' on' : ''}`}
            aria-pressed={kind === c.kind}
            onClick={() => act.updatePack(pack.id, { nextStep: { kind: c.kind } })}
          >
            {c.label}
          </button>
        ))}
        <button
          type="button"
          class={`chip${custom ? ' on' : ''}`}
          aria-pressed={custom}
          onClick={() =>
            act.updatePack(pack.id, { nextStep: { kind: 'custom', text: custom ? (pack.nextStep?.text ?? '') : '' } })
          }
        >
          {T.somethingElse}
        </button>
      </div>
      {custom && (
        <input
          ref={field}
          class="input mt-8"
          aria-label={T.customLabel}
          placeholder={T.customPlaceholder}
          value={pack.nextStep?.text ?? ''}
          onInput={(e) =>
            act.updatePack(pack.id, { nextStep: { kind: 'custom', text: (e.target as HTMLInputElement).value } })
          }
        />
      )}
      <div class="next-preview mt-8" aria-live="polite">
        <div class="tiny muted">{T.nextReads}</div>
        <div class="small">{nextStepText(pack)}</div>
      </div>
    </>
  );
}

export function BlockCard(props: {
  pack: Pack;
  block: Block;
  open: boolean;
  onToggle: () => void;
  advanced: boolean;
}) {
  const app = useAppStoreApi();
  const { pack, block: b, open } = props;
  const l = blockLabels[b.kind];
  const Icon = l.icon;
  const act = app.getState();
  const [draft, setDraft] = useState(b.body);
  useEffect(() => setDraft(b.body), [b.body]);
  // What is typed is held in the store until it is saved, so that a polish
  // or rebuild landing meanwhile saves it before it replaces the part.
  useEffect(() => () => act.holdDraft(pack.id, b.id, null), [pack.id, b.id]);
  const count = b.count ?? 0;

  const type = (text: string) => {
    setDraft(text);
    act.holdDraft(pack.id, b.id, text);
  };
  const save = (text: string) => {
    act.holdDraft(pack.id, b.id, null);
    if (text !== b.body) act.updateBlock(pack.id, b.id, { body: text });
  };

  return (
    <div class={`part${b.included ? '' : ' off'}`}>
      <div
        class="head part-head"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={props.onToggle}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onToggle();
          }
        }}
      >
        <span class="ic">
          <Icon size={16} aria-hidden="true" />
        </span>
        <div class="col grow">
          <div class="row">
            <span class="label">{l.label}</span>
            {count !== 0 && COUNTED.includes(b.kind) && <span class="tag">{count}</span>}
            {b.source === 'ai' && <span class="tag violet">{T.polished}</span>}
            {b.redactions > 0 && (
              <span class="amber" title={T.hiddenTip}>
                <Shield size={13} aria-hidden="true" />
              </span>
            )}
          </div>
          <span class="peek ellipsis">{b.included ? partPeek(b) : T.leftOut}</span>
        </div>
        {props.advanced && <span class="tiny muted">{formatTokens(b.tokens)}</span>}
        <span onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          <ToggleSwitch
            on={b.included}
            label={T.includeLabel(l.label)}
            onChange={(on) => act.updateBlock(pack.id, b.id, { included: on })}
          />
        </span>
      </div>
      {open && (
        <div class="body part-body">
          <p class="small muted">{T.editHelp(l.help)}</p>
          <textarea
            class="textarea"
            spellcheck={false}
            aria-label={l.label}
            value={draft}
            onInput={(e) => type((e.target as HTMLTextAreaElement).value)}
            onBlur={(e) => save((e.target as HTMLTextAreaElement).value)}
          />
          {b.redactions > 0 && (
            <p class="note amber small">
              <Shield size={14} aria-hidden="true" />
              <span>{T.hiddenBlock(b.redactions)}</span>
            </p>
          )}
          {props.advanced && (
            <label class="row between small mt-8">
              <span>{T.tooLong}</span>
              <select
                class="select"
                value={b.priority}
                onChange={(e) =>
                  act.updateBlock(pack.id, b.id, { priority: (e.target as HTMLSelectElement).value as Priority })
                }
              >
                {priorityOrder.map((p) => (
                  <option key={p} value={p}>
                    {T.priorityNames[p]}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
      )}
    </div>
  );
}
