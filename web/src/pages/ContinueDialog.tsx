// The Continue dialog: pick the AI that takes over the open pack, run the
// hand-off, then show what happened and the message on the clipboard.

import {
  Check,
  Copy,
  Folder,
  Image as ImageIcon,
  LoaderCircle,
  Plus,
  Search,
  TriangleAlert,
  X,
} from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { TargetLogo, ToggleSwitch, WordClip } from '../components/shared';
import { folderName, resetTimeText } from '../lib/format';
import { buildHandoffFiles, shortenedChatTargets } from '../lib/handoff';
import type { Pack } from '../lib/pack';
import { findTarget, matchesTarget, targetGroupNames, targetKinds, targetList, type Target, type TargetKind } from '../lib/targets';
import { continueTargetsAtLimit, handoffDir, installedMap, type ContinueResult } from '../state/packActions';
import type { Settings } from '../state/settings';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';

const T = texts.continueDialog;

export const suggestedWebChats = ['chatgpt', 'claude-web', 'gemini-web'];

export interface TargetView {
  installed: Map<string, boolean>;
  folder: string | null;
  shortened: Set<string>;
  /** Targets whose usage limit the open chat's tool hit: target id -> its reset time (null: unknown). */
  limited?: Map<string, number | null>;
}

export const notInstalled = (t: Target, v: Pick<TargetView, 'installed'>) =>
  !!t.detect && v.installed.get(t.detect) === false;

export const available = (t: Target, v: Pick<TargetView, 'installed' | 'folder'>) =>
  !notInstalled(t, v) && (!t.needsFolder || !!v.folder);

export function statusText(t: Target, v: TargetView): string {
  if (notInstalled(t, v)) return T.notInstalled;
  if (t.needsFolder && !v.folder) return T.needsFolder;
  if (v.limited?.has(t.id)) {
    const at = v.limited.get(t.id);
    return at ? T.limitResets(resetTimeText(at)) : T.atLimit;
  }
  if (v.shortened.has(t.id)) return T.shortened;
  return t.blurb;
}

/**
 * The suggested row: the favourite, own targets, up to four installed apps
 * and agents, then web chats. A target whose usage limit the chat's tool hit
 * (`stopped`) is never suggested first: it stays in the row, after the others.
 */
export function suggestedRow(
  targets: readonly Target[],
  settings: Pick<Settings, 'favorite' | 'customTargets'>,
  installed: Map<string, boolean>,
  stopped: ReadonlySet<string> = new Set(),
): Target[] {
  const row: Target[] = [];
  const add = (t: Target | undefined) => {
    if (t && !row.includes(t)) row.push(t);
  };
  if (settings.favorite) add(targets.find((t) => t.id === settings.favorite));
  for (const own of settings.customTargets) add(targets.find((t) => t.id === own.id));
  targets
    .filter((t) => (t.kind === 'ide' || t.kind === 'cli') && t.detect && installed.get(t.detect) === true)
    .slice(0, 4)
    .forEach((t) => {
      if (row.length < 4) add(t);
    });
  for (const id of suggestedWebChats) add(targets.find((t) => t.id === id));
  const free = row.filter((t) => !stopped.has(t.id));
  const waiting = row.filter((t) => stopped.has(t.id)).slice(0, 6);
  return [...free.slice(0, 6 - waiting.length), ...waiting];
}

export function ContinueDialog() {
  const pack = useAppState((s) => s.current());
  if (!pack) return null;
  return <Sheet pack={pack} />;
}

function Sheet({ pack }: { pack: Pack }) {
  const app = useAppStoreApi();
  const settings = useAppState((s) => s.settings);
  const detected = useAppState((s) => s.targets);
  const continueTarget = useAppState((s) => s.continueTarget);
  const act = app.getState();
  const [running, setRunning] = useState<string | null>(null);
  const [result, setResult] = useState<ContinueResult | null>(null);
  const [query, setQuery] = useState('');
  const [shown, setShown] = useState<Partial<Record<TargetKind, boolean>>>({});
  const autoDone = useRef(false);
  const busy = useRef(false);
  const search = useRef<HTMLInputElement>(null);

  const targets = useMemo(() => targetList(settings.customTargets), [settings.customTargets]);
  const installed = useMemo(() => installedMap(detected), [detected]);
  const folder = pack.project ?? settings.projects[0] ?? null;
  const dir = handoffDir(settings.handoff.dir);
  const includeShots = settings.handoff.includeShots;
  const shortened = useMemo(() => shortenedChatTargets(pack, targets, includeShots), [targets, pack, includeShots]);
  const sessions = useAppState((s) => s.sessions);
  const limits = useAppState((s) => s.limits);
  // Every tool at its limit stays on offer, after the others, with the time
  // its limit resets: the chat's own tool when the chat stopped, and any
  // other whose newest chat or usage estimate is at its limit.
  const limited = useMemo(
    () => continueTargetsAtLimit({ sessions, limits }, pack),
    [sessions, limits, pack.sessionId, pack.stats?.limitHit, pack.source],
  );
  const view: TargetView = { installed, folder, shortened, limited };
  const close = () => app.setState({ continueOpen: false, continueTarget: null });

  const run = async (t: Target) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(t.id);
    try {
      setResult(await act.continueWith(pack.id, t.id, folder));
    } catch (e) {
      act.reportFailure(e, { raw: true });
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };

  useEffect(() => {
    if (!continueTarget || autoDone.current) return;
    autoDone.current = true;
    app.setState({ continueTarget: null });
    const t = targets.find((x) => x.id === continueTarget);
    if (t && available(t, view)) void run(t);
  }, [continueTarget]);

  useEffect(() => {
    search.current?.focus();
  }, []);

  const chooseFolder = async () => {
    const path = await app.outside.pickProjectFolder();
    if (path) act.updatePack(pack.id, { project: path });
  };

  const addOwn = () => {
    act.go('settings');
    setTimeout(() => document.getElementById('own-ai')?.scrollIntoView({ behavior: 'smooth', block: 'start' }), 80);
  };

  const q = query.trim();
  const matches = q ? targets.filter((t) => matchesTarget(t, q)) : [];
  const suggested = suggestedRow(targets, settings, installed, new Set(limited.keys()));
  const nonExport = targets.filter((t) => t.kind !== 'export').length;

  const tile = (t: Target, fav = false) => {
    const ok = available(t, view);
    const tip = notInstalled(t, view)
      ? T.notInstalledTip(t.name)
      : t.needsFolder && !folder
        ? T.chooseFolderTip
        : T.continueTip(t.name);
    return (
      <button
        key={t.id}
        type="button"
        class={`tile${fav ? ' fav' : ''}`}
        title={tip}
        disabled={running !== null || !ok}
        onClick={() => void run(t)}
      >
        {running === t.id ? (
          <span class="logo-box sm spinning">
            <LoaderCircle size={16} aria-hidden="true" />
          </span>
        ) : (
          <TargetLogo target={t} size="sm" />
        )}
        <span class="col">
          <span class="name">{t.name}</span>
          <span class="blurb">{fav ? T.yourUsual : statusText(t, view)}</span>
        </span>
      </button>
    );
  };

  const addTile = (title: string, hint: string) => (
    <button type="button" class="tile add" onClick={addOwn}>
      <span class="logo-box sm">
        <Plus size={16} aria-hidden="true" />
      </span>
      <span class="col">
        <span class="name">{title}</span>
        <span class="blurb">{hint}</span>
      </span>
    </button>
  );

  return (
    <>
      <div class="sheet-back" onClick={close} />
      <div class="sheet" role="dialog" aria-label={T.label}>
        <div class="grab" aria-hidden="true" />
        <div class="sheet-body">
          <div class="row between">
            <div class="col grow" style={{ minWidth: 0 }}>
              <h2>{result ? resultTitle(result) : T.title}</h2>
              <WordClip class="small muted ellipsis" text={pack.title} />
            </div>
            <button type="button" class="icon-btn" aria-label={T.close} onClick={close}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>

          {result ? (
            <ResultView
              result={result}
              pack={pack}
              dir={dir}
              folder={folder}
              onSave={() => {
                const files = targets.find((t) => t.id === 'file');
                if (files) void run(files);
              }}
              onAgain={() => setResult(null)}
              onDone={close}
            />
          ) : (
            <>
              <div class="folder row mt-12">
                <Folder size={16} aria-hidden="true" />
                <div class="col grow" style={{ minWidth: 0 }}>
                  <span class="tiny muted">{T.projectFolder}</span>
                  <span class="small ellipsis" title={folder ?? undefined}>
                    {folder ? folderName(folder) : T.notChosen}
                  </span>
                </div>
                <button type="button" class="btn xs" onClick={() => void chooseFolder()}>
                  {folder ? T.change : T.choose}
                </button>
              </div>

              <div class="find row mt-12">
                <Search size={15} aria-hidden="true" />
                <input
                  ref={search}
                  placeholder={T.searchPlaceholder(nonExport)}
                  value={query}
                  onInput={(e) => setQuery((e.target as HTMLInputElement).value)}
                  onKeyDown={(e) => {
                    if (e.key !== 'Enter' || running !== null) return;
                    const first = matches.find((t) => available(t, view));
                    if (first) void run(first);
                  }}
                />
                {query !== '' && (
                  <button type="button" class="icon-btn" aria-label={T.clearSearch} onClick={() => setQuery('')}>
                    <X size={14} aria-hidden="true" />
                  </button>
                )}
              </div>

              {q ? (
                <>
                  <h3 class="section-title">{T.matches(matches.length)}</h3>
                  <div class="tiles">
                    {matches.map((t) => tile(t))}
                    {matches.length === 0 && (
                      <>
                        {targets.filter((t) => t.id === 'copy').map((t) => tile(t))}
                        {addTile(T.addQuery(q), T.addQueryHint)}
                      </>
                    )}
                  </div>
                </>
              ) : (
                <>
                  {suggested.length > 0 && (
                    <>
                      <h3 class="section-title">{T.suggested}</h3>
                      <div class="tiles">
                        {suggested.map((t) => tile(t, t.id === settings.favorite && !limited.has(t.id)))}
                      </div>
                    </>
                  )}
                  {targetKinds.map((kind) => {
                    const group = targets.filter((t) => t.kind === kind);
                    const ready = group.filter((t) => !notInstalled(t, view));
                    const missing = group.filter((t) => notInstalled(t, view));
                    return (
                      <section key={kind} class="group">
                        <h3 class="section-title">{targetGroupNames[kind]}</h3>
                        {T.groupHints[kind] && <p class="tiny muted">{T.groupHints[kind]}</p>}
                        <div class="tiles mt-8">
                          {ready.map((t) => tile(t))}
                          {shown[kind] && missing.map((t) => tile(t))}
                          {kind === 'export' && addTile(T.addOwn, T.addOwnHint)}
                        </div>
                        {missing.length > 0 && (
                          <button
                            type="button"
                            class="link-btn small mt-8"
                            onClick={() => setShown({ ...shown, [kind]: !shown[kind] })}
                          >
                            {shown[kind] ? T.hideNotInstalled : T.moreNotInstalled(missing.length)}
                          </button>
                        )}
                      </section>
                    );
                  })}
                  {settings.detail === 'advanced' && (
                    <>
                      <h3 class="section-title">{T.options}</h3>
                      <Option
                        title={T.sendShots}
                        hint={T.sendShotsHint}
                        on={settings.handoff.includeShots}
                        onChange={(on) => void act.setSettings({ handoff: { ...settings.handoff, includeShots: on } })}
                      />
                      <Option
                        title={T.pasteForMe}
                        hint={T.pasteForMeHint}
                        on={settings.handoff.autoPaste}
                        onChange={(on) => void act.setSettings({ handoff: { ...settings.handoff, autoPaste: on } })}
                      />
                    </>
                  )}
                </>
              )}
            </>
          )}
        </div>
      </div>
    </>
  );
}

function Option(props: { title: string; hint: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div class="set-row row between">
      <div class="col">
        <span class="t">{props.title}</span>
        <span class="d">{props.hint}</span>
      </div>
      <ToggleSwitch on={props.on} label={props.title} onChange={props.onChange} />
    </div>
  );
}

/** Whether a run did not reach its target: one of its steps failed. */
const failedRun = (result: ContinueResult) => result.steps.some((st) => st.state === 'err');

/** The result's title: what was done, or that the target was not reached. */
function resultTitle(result: ContinueResult): string {
  const { target } = result;
  if (failedRun(result)) {
    if (target.kind === 'export') return T.exportFailed(target.id);
    return target.kind === 'cli' ? T.didNotStart(target.name) : T.didNotOpen(target.name);
  }
  return target.kind === 'export' ? T.exportDone(target.id) : T.overTo(target.name);
}

function ResultView(props: {
  result: ContinueResult;
  pack: Pack;
  dir: string;
  folder: string | null;
  onSave: () => void;
  onAgain: () => void;
  onDone: () => void;
}) {
  const app = useAppStoreApi();
  const { result } = props;
  const act = app.getState();
  const chat = result.target.kind === 'chat';
  const failed = failedRun(result);
  // A failed run put its message on the clipboard only when a step says it did.
  const onClipboard = !failed || result.steps.some((st) => st.state === 'ok' && /copied/i.test(st.label));

  // The prompt that still works: the kick-off when the files it names were
  // saved, else the whole handoff, which needs no file.
  const copyPrompt = async () => {
    const copy = findTarget('copy');
    const text = result.saved || !copy ? result.kickoff : buildHandoffFiles(props.pack, copy, props.dir).markdown;
    try {
      await app.outside.backend.copyText(text);
      act.toast('ok', T.promptCopied(result.target.name));
    } catch (e) {
      act.reportFailure(e, { raw: true });
    }
  };

  const copyAgain = async () => {
    const text = chat ? buildHandoffFiles(props.pack, result.target, props.dir, act.settings.handoff.includeShots).markdown : result.kickoff;
    try {
      await app.outside.backend.copyText(text);
      act.toast('ok', T.copiedAgain);
    } catch (e) {
      act.reportFailure(e, { raw: true });
    }
  };

  return (
    <>
      <div class="card mt-12">
        <div class="steps">
          {result.steps.map((st, i) => (
            <div key={i} class={`step ${st.state}`} style={{ animationDelay: `${i * 90}ms` }}>
              <span class="ic">
                {st.state === 'ok' ? (
                  <Check size={14} aria-hidden="true" />
                ) : st.state === 'warn' ? (
                  <TriangleAlert size={14} aria-hidden="true" />
                ) : (
                  <X size={14} aria-hidden="true" />
                )}
              </span>
              <div class="col">
                <strong>{st.label}</strong>
                {st.detail && <span class="detail">{st.detail}</span>}
              </div>
            </div>
          ))}
        </div>
      </div>

      {failed && result.target.kind !== 'export' && !chat && (
        <div class="card mt-12 still-can-do">
          <span class="small">{T.stillCanDo}</span>
          <div class="row mt-8">
            <button type="button" class="btn xs" onClick={() => void copyPrompt()}>
              <Copy size={13} aria-hidden="true" /> {T.copyPrompt}
            </button>
            {props.folder && !result.saved && (
              <button type="button" class="btn xs" onClick={props.onSave}>
                <Folder size={13} aria-hidden="true" /> {T.saveFiles}
              </button>
            )}
          </div>
        </div>
      )}

      {result.target.kind !== 'export' && onClipboard && (
        <div class="card mt-12">
          <div class="row between">
            <span class="small">{chat ? T.messageOnClipboard : T.startingOnClipboard}</span>
            <button type="button" class="btn xs" onClick={() => void copyAgain()}>
              <Copy size={13} aria-hidden="true" /> {T.copyAgain}
            </button>
          </div>
          {!chat && <pre class="kickoff mono selectable mt-8">{result.kickoff}</pre>}
        </div>
      )}

      {chat && result.shots.length > 0 && (
        <div class="card mt-12">
          <p class="small">{T.shotsIntro}</p>
          <div class="shots mt-8">
            {result.shots.map((s, i) => (
              <button
                key={s.path}
                type="button"
                class="shot"
                title={T.copyThisImage}
                onClick={() =>
                  app.outside.backend.copyImage(s.path).then(
                    () => act.toast('ok', T.shotCopied(i + 1)),
                    (e) => act.reportFailure(e, { raw: true }),
                  )
                }
              >
                <img src={app.outside.shotUrl(s.path)} alt={`Screenshot ${i + 1}`} />
                <span class="tag shot-no">
                  <ImageIcon size={11} aria-hidden="true" /> {i + 1}
                </span>
              </button>
            ))}
          </div>
        </div>
      )}

      <div class="row between mt-16">
        <button type="button" class="btn" onClick={props.onAgain}>
          {T.tryAnother}
        </button>
        <button type="button" class="btn primary" onClick={props.onDone}>
          {T.done}
        </button>
      </div>
    </>
  );
}
