// The Settings page: every choice, written the moment it changes.

import {
  AppWindow,
  FileUp,
  Folder,
  FolderPlus,
  Globe,
  Key,
  Plus,
  Power,
  Terminal,
  Trash2,
} from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { DataPaths, ShellInfo } from '../api/types';
import { SourceLogo, Spinner, TargetLogo, ToggleSwitch } from '../components/shared';
import { folderName } from '../lib/format';
import { newId, sourceEntry } from '../lib/pack';
import { customTarget, findTarget, targetCatalogue } from '../lib/targets';
import type { CustomTarget } from '../state/settings';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';
import { quietly } from '../lib/failure';

const S = texts.settings;
export const providerCatalogue = texts.providers;
export const customTargetKinds = ['chat', 'app', 'cli'] as const;
const kindIcons = { chat: Globe, app: AppWindow, cli: Terminal };
const serverPlaceholders: Record<string, string> = {
  ollama: 'http://localhost:11434/v1',
  custom: 'http://localhost:1234/v1',
};

/** Whether an own target's value is acceptable for its kind. */
export function validTarget(kind: CustomTarget['kind'], name: string, value: string): boolean {
  const v = value.trim();
  if (name.trim() === '') return false;
  if (kind === 'chat') return /^https?:\/\/\S+\.\S+/.test(v);
  return v.length > 1;
}

/** The hand-off folder name with everything but letters, digits, "_", "." and "-" removed. */
export function cleanDir(text: string): string {
  const kept = text.replace(/[^A-Za-z0-9_.-]/g, '');
  return kept === '' ? '.zelto' : kept;
}

/** The excluded apps of the field's text. */
export function excludeList(text: string): string[] {
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

function Row(props: { title: ComponentChildren; line?: ComponentChildren; children?: ComponentChildren; lineClass?: string }) {
  return (
    <div class="set-row">
      <div class="col grow">
        <span class="t">{props.title}</span>
        {props.line !== undefined && <span class={`d${props.lineClass ? ` ${props.lineClass}` : ''}`}>{props.line}</span>}
      </div>
      {props.children}
    </div>
  );
}

function Seg<T extends string>(props: { value: T; options: [T, string][]; onPick: (v: T) => void; label?: string }) {
  return (
    <div class="seg" role="group" aria-label={props.label}>
      {props.options.map(([v, label]) => (
        <button key={v} type="button" class={v === props.value ? 'on' : ''} aria-pressed={v === props.value} onClick={() => props.onPick(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}

function SourcesSettings() {
  const app = useAppStoreApi();
  const info = useAppState((s) => s.sourcesInfo);
  const sessions = useAppState((s) => s.sessions);
  const settings = useAppState((s) => s.settings);
  const [open, setOpen] = useState(false);
  // A source is available when the back end found it, when its chats are listed,
  // or when the user switched it off (so that the switch stays to turn it on again).
  const available = (id: string, found: boolean) =>
    found || sessions.some((x) => x.source === id) || settings.watch.sources[id] === false;
  const listed = info
    .filter((s) => s.id !== 'custom' && s.id !== 'pasted')
    .map((s) => ({ ...s, found: available(s.id, s.found) }));
  const ordered = [...listed.filter((s) => s.found), ...listed.filter((s) => !s.found)];
  const shown = open ? ordered : ordered.filter((s) => s.found);
  const hidden = ordered.length - shown.length;
  const a = app.getState;

  const refresh = async () => {
    await a().refreshSources();
    await a().refreshSessions();
  };
  const toggle = async (id: string, on: boolean) => {
    await a().setSettings({ watch: { ...a().settings.watch, sources: { ...a().settings.watch.sources, [id]: on } } });
    await refresh();
  };
  const addFolder = async () => {
    const path = await quietly(app.outside.pickProjectFolder(), 'fallback');
    if (!path) return;
    const list = a().settings.customSources;
    if (list.some((c) => c.path.toLowerCase() === path.toLowerCase())) return;
    await a().setSettings({ customSources: [...list, { id: newId('src'), name: folderName(path), path }] });
    await refresh();
  };

  return (
    <section class="card">
      <h3>{S.readsFrom}</h3>
      <p class="sub">{S.readsFromLine}</p>
      {shown.map((src) => {
        const entry = sourceEntry(src.id);
        const n = sessions.filter((x) => x.source === src.id).length;
        const line = !src.found ? S.notFound : n > 0 ? S.chatsCount(n, entry.where) : entry.where;
        return (
          <div class="set-row" key={src.id}>
            <SourceLogo source={src.id} size="sm" />
            <div class="col grow">
              <span class="t">{entry.name}</span>
              <span class="d">{line}</span>
              {src.listing && <span class="d warn">{S.readInPart(src.listing)}</span>}
            </div>
            {src.found && (
              <ToggleSwitch
                on={settings.watch.sources[src.id] !== false}
                label={S.readSource(src.name)}
                onChange={(on) => void toggle(src.id, on)}
              />
            )}
          </div>
        );
      })}
      {(hidden > 0 || open) && (
        <button type="button" class="link-btn mt-8" onClick={() => setOpen(!open)}>
          {open ? S.onlyFound : S.moreSources(hidden)}
        </button>
      )}
      <h3 class="mt-16">{S.yourFolders}</h3>
      <p class="sub">{S.yourFoldersLine}</p>
      {settings.customSources.map((c) => (
        <div class="set-row" key={c.id}>
          <Folder size={16} aria-hidden="true" />
          <div class="col grow">
            <input
              class="input"
              aria-label={S.folderName}
              value={c.name}
              onInput={(e) => {
                const name = e.currentTarget.value;
                void a().setSettings({ customSources: a().settings.customSources.map((x) => (x.id === c.id ? { ...x, name } : x)) });
              }}
            />
            <span class="d ellipsis" title={c.path}>
              {c.path}
            </span>
          </div>
          <button
            type="button"
            class="icon-btn"
            title={S.stopReading}
            aria-label={S.stopReading}
            onClick={async () => {
              await a().setSettings({ customSources: a().settings.customSources.filter((x) => x.id !== c.id) });
              await refresh();
            }}
          >
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      ))}
      <div class="row wrap mt-8">
        <button type="button" class="btn sm" onClick={() => void addFolder()}>
          <FolderPlus size={15} aria-hidden="true" /> {S.addFolder}
        </button>
        <button type="button" class="btn sm quiet" title={S.importChatTip} onClick={() => void a().importFile()}>
          <FileUp size={15} aria-hidden="true" /> {S.importChat}
        </button>
      </div>
    </section>
  );
}

function CustomTargetsSettings() {
  const app = useAppStoreApi();
  const own = useAppState((s) => s.settings.customTargets);
  const [kind, setKind] = useState<CustomTarget['kind']>('chat');
  const [name, setName] = useState('');
  const [value, setValue] = useState('');
  const a = app.getState;
  const K = S.kinds[kind];
  const ok = validTarget(kind, name, value);
  const known = targetCatalogue.filter((t) => t.kind !== 'export').length;

  const add = () => {
    if (!ok) return;
    const entry: CustomTarget = { id: newId('own'), name: name.trim(), kind, value: value.trim() };
    void a().setSettings({ customTargets: [...a().settings.customTargets, entry] });
    setName('');
    setValue('');
    a().toast('ok', S.added(entry.name));
  };
  const remove = (id: string) => {
    const st = a().settings;
    void a().setSettings({
      customTargets: st.customTargets.filter((t) => t.id !== id),
      ...(st.favorite === id ? { favorite: null } : {}),
    });
  };

  return (
    <section class="card own-ai" id="own-ai">
      <h3>{S.ownTitle}</h3>
      <p class="sub">{S.ownLine(known)}</p>
      {own.map((t) => (
        <div class="set-row" key={t.id}>
          <TargetLogo target={customTarget(t)} size="sm" />
          <div class="col grow">
            <span class="t">{t.name}</span>
            <span class="d mono ellipsis" title={t.value}>
              {t.value}
            </span>
          </div>
          <span class="tag">{S.kinds[t.kind].tab}</span>
          <button type="button" class="icon-btn" title={S.remove} aria-label={S.remove} onClick={() => remove(t.id)}>
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      ))}
      <div class="col mt-12">
        <div class="seg" role="group" aria-label={S.kind}>
          {customTargetKinds.map((k) => {
            const Icon = kindIcons[k];
            return (
              <button key={k} type="button" class={k === kind ? 'on' : ''} aria-pressed={k === kind} onClick={() => setKind(k)}>
                <Icon size={13} aria-hidden="true" /> {S.kinds[k].tab}
              </button>
            );
          })}
        </div>
        <div class="field">
          <label for="own-name">{S.name}</label>
          <input id="own-name" class="input" placeholder={K.name} value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </div>
        <div class="field">
          <label for="own-value">{K.label}</label>
          <div class="row">
            <input
              id="own-value"
              class={`input grow${kind === 'chat' ? '' : ' mono'}`}
              placeholder={K.placeholder}
              value={value}
              onInput={(e) => setValue(e.currentTarget.value)}
              onKeyDown={(e) => e.key === 'Enter' && add()}
            />
            {kind === 'app' && (
              <button
                type="button"
                class="btn sm"
                onClick={async () => {
                  const path = await quietly(app.outside.pickAppFile(), 'fallback');
                  if (path) setValue(path);
                }}
              >
                {S.browse}
              </button>
            )}
          </div>
          <span class="hint">{K.help}</span>
        </div>
        <button type="button" class="btn primary sm" disabled={!ok} onClick={add}>
          <Plus size={15} aria-hidden="true" /> {S.add}
        </button>
      </div>
    </section>
  );
}

function AiSettings() {
  const app = useAppStoreApi();
  const ai = useAppState((s) => s.settings.ai);
  const detail = useAppState((s) => s.settings.detail);
  const keys = useAppState((s) => s.keys);
  const keysUnanswered = useAppState((s) => s.keysUnanswered);
  const [key, setKey] = useState('');
  const [models, setModels] = useState<string[]>([]);
  const [running, setRunning] = useState<string | null>(null);
  const a = app.getState;
  const provider = providerCatalogue.find((p) => p.id === ai.provider) ?? providerCatalogue[0];
  const hasServer = provider.id === 'ollama' || provider.id === 'custom';
  const server = hasServer ? ai.baseUrls[provider.id] ?? '' : undefined;
  const model = ai.models[provider.id] ?? '';

  const runner = async (name: string, work: () => Promise<void>) => {
    setRunning(name);
    try {
      await work();
    } catch (e) {
      a().reportFailure(e);
    } finally {
      setRunning(null);
    }
  };
  const write = (part: Partial<typeof ai>) => void a().setSettings({ ai: { ...a().settings.ai, ...part } });

  return (
    <section class="card">
      <h3>{S.aiTitle}</h3>
      <p class="sub">{S.aiLine}</p>
      <div class="providers mt-12">
        {providerCatalogue.map((p) => {
          const keyWord = keys[p.id] ? S.keySavedWord : keysUnanswered[p.id] ? S.keyringSilentWord : S.addKeyWord;
          const word = p.id === 'none' ? S.builtIn : p.key ? keyWord : S.noKeyNeeded;
          const good = p.id !== 'none' && (!p.key || keys[p.id]);
          return (
            <button
              key={p.id}
              type="button"
              class={p.id === provider.id ? 'on' : ''}
              aria-pressed={p.id === provider.id}
              onClick={() => {
                write({ provider: p.id });
                setModels([]);
              }}
            >
              {p.name}
              <small class={good ? 'ok' : ''}>{word}</small>
            </button>
          );
        })}
      </div>
      <p class="sub mt-8">{provider.hint}</p>
      {provider.id !== 'none' && (
        <div class="col mt-12">
          {provider.key && (
            <div class="field">
              <label for="ai-key">{S.key}</label>
              <div class="row">
                <input
                  id="ai-key"
                  class="input grow"
                  type="password"
                  autocomplete="off"
                  placeholder={keys[provider.id] ? S.keyPlaceholderSaved : S.keyPlaceholder}
                  value={key}
                  onInput={(e) => setKey(e.currentTarget.value)}
                />
                <button
                  type="button"
                  class="btn sm"
                  disabled={key.trim() === '' || running !== null}
                  onClick={() =>
                    void runner('save', async () => {
                      const typed = key;
                      setKey('');
                      await app.outside.backend.keySet(provider.id, typed);
                      await a().refreshKeys();
                      a().toast('ok', S.keySaved);
                    })
                  }
                >
                  <Key size={14} aria-hidden="true" /> {S.save}
                </button>
              </div>
              {keys[provider.id] && (
                <button
                  type="button"
                  class="link-btn rose"
                  disabled={running !== null}
                  onClick={() =>
                    void runner('remove', async () => {
                      await app.outside.backend.keyDelete(provider.id);
                      await a().refreshKeys();
                    })
                  }
                >
                  {S.removeKey}
                </button>
              )}
            </div>
          )}
          {hasServer && (
            <div class="field">
              <label for="ai-server">{S.serverAddress}</label>
              <input
                id="ai-server"
                class="input mono"
                placeholder={serverPlaceholders[provider.id]}
                value={server}
                onInput={(e) => write({ baseUrls: { ...a().settings.ai.baseUrls, [provider.id]: e.currentTarget.value } })}
              />
            </div>
          )}
          <div class="field">
            <label for="ai-model">{S.model}</label>
            <div class="row">
              <input
                id="ai-model"
                class="input grow"
                list="zelto-models"
                placeholder={S.modelPlaceholder}
                value={model}
                onInput={(e) => write({ models: { ...a().settings.ai.models, [provider.id]: e.currentTarget.value.trim() } })}
              />
              <datalist id="zelto-models">
                {models.map((m) => (
                  <option key={m} value={m} />
                ))}
              </datalist>
              <button
                type="button"
                class="btn sm"
                disabled={running !== null}
                onClick={() =>
                  void runner('models', async () => {
                    const list = (await app.outside.backend.aiModels(provider.id, server)) ?? [];
                    setModels(list);
                    a().toast('info', S.modelsAvailable(list.length));
                  })
                }
              >
                {running === 'models' ? <Spinner /> : S.showList}
              </button>
            </div>
          </div>
          <div class="row between">
            <button
              type="button"
              class="btn sm soft"
              disabled={running !== null || model === ''}
              onClick={() =>
                void runner('test', async () => {
                  await app.outside.backend.aiTest(provider.id, model, server);
                  a().toast('ok', S.connected);
                })
              }
            >
              {running === 'test' && <Spinner />} {S.testIt}
            </button>
            {detail === 'advanced' && (
              <div class="row">
                <span class="small">{S.polishEvery}</span>
                <ToggleSwitch on={ai.auto} label={S.polishEveryLabel} onChange={(on) => write({ auto: on })} />
              </div>
            )}
          </div>
          {provider.id !== 'ollama' && (
            <p class="sub">{provider.id === 'custom' ? S.sentToOwnServer : S.sentTo(provider.name)}</p>
          )}
        </div>
      )}
    </section>
  );
}

export function SettingsPage() {
  const app = useAppStoreApi();
  const settings = useAppState((s) => s.settings);
  const [shell, setShell] = useState<ShellInfo | null>(null);
  const [autostart, setAutostartOn] = useState(false);
  const [shortcut, setShortcut] = useState(false);
  const [paths, setPaths] = useState<DataPaths | null>(null);
  const [exclude, setExclude] = useState(() => app.getState().settings.watch.exclude.join(', '));
  const a = app.getState;
  const advanced = settings.detail === 'advanced';

  useEffect(() => {
    const { backend } = app.outside;
    void quietly(backend.shell(), 'fallback').then((v) => v !== undefined && setShell(v ?? null));
    void quietly(backend.autostart(), 'fallback').then((v) => v !== undefined && setAutostartOn(v === true));
    void quietly(backend.shortcutExists(), 'fallback').then((v) => v !== undefined && setShortcut(v === true));
    void quietly(backend.paths(), 'fallback').then((v) => v !== undefined && setPaths(v ?? null));
  }, []);

  const watch = (part: Partial<typeof settings.watch>) => void a().setSettings({ watch: { ...a().settings.watch, ...part } });
  const handoff = (part: Partial<typeof settings.handoff>) =>
    void a().setSettings({ handoff: { ...a().settings.handoff, ...part } });
  const alerts = (part: Partial<typeof settings.alerts>) => void a().setSettings({ alerts: { ...a().settings.alerts, ...part } });
  const favorite = settings.favorite;

  return (
    <div class="page settings">
      <header class="page-head">
        <h1>{S.title}</h1>
        <p class="muted small">{S.lead}</p>
      </header>

      <section class="card">
        <Row title={S.howMuch} line={advanced ? S.howMuchAdvanced : S.howMuchSimple}>
          <Seg
            value={settings.detail}
            options={[
              ['simple', S.simple],
              ['advanced', S.advanced],
            ]}
            onPick={(detail) => void a().setSettings({ detail })}
          />
        </Row>
      </section>

      <SourcesSettings />
      <CustomTargetsSettings />
      <AiSettings />

      <section class="card">
        <h3>{S.button}</h3>
        <Row title={S.edge} line={S.edgeLine}>
          <Seg
            value={settings.dock.side}
            options={[
              ['left', S.left],
              ['right', S.right],
            ]}
            onPick={(side) => void a().setDock({ side })}
          />
        </Row>
        <Row title={S.width} line={S.pixels(settings.dock.width)}>
          <input
            type="range"
            min={380}
            max={600}
            step={10}
            style={{ width: '150px', accentColor: '#7ee0c3' }}
            aria-label={S.width}
            value={settings.dock.width}
            onInput={(e) => void a().setSettings({ dock: { ...a().settings.dock, width: Number(e.currentTarget.value) } })}
            onPointerUp={() => void a().setDock({})}
          />
        </Row>
        <Row title={S.showButton} line={settings.edgeTab ? S.showButtonOn : S.showButtonOff}>
          <ToggleSwitch on={settings.edgeTab} label={S.showButtonLabel} onChange={(on) => void a().setSettings({ edgeTab: on })} />
        </Row>
      </section>

      <section class="card">
        <h3>{S.ready}</h3>
        <Row title={S.resetReminder} line={S.resetReminderLine}>
          <ToggleSwitch
            on={settings.alerts.resetReminder}
            label={S.resetReminderLabel}
            onChange={(on) => alerts({ resetReminder: on })}
          />
        </Row>
        <Row title={S.warnAt(settings.alerts.contextPct)}>
          <input
            type="range"
            min={50}
            max={95}
            step={5}
            style={{ width: '130px', accentColor: '#7ee0c3' }}
            aria-label={S.warningLevel}
            value={settings.alerts.contextPct}
            onInput={(e) => alerts({ contextPct: Number(e.currentTarget.value) })}
          />
        </Row>
        <Row title={S.autostart} line={S.autostartLine}>
          <ToggleSwitch
            on={autostart}
            label={S.autostart}
            onChange={async (on) => {
              try {
                await app.outside.backend.setAutostart(on);
                const now = await quietly(app.outside.backend.autostart(), 'fallback');
                setAutostartOn((now === undefined ? on : now) === true);
              } catch (e) {
                a().reportFailure(e);
              }
            }}
          />
        </Row>
        <Row title={S.shortcut} line={shortcut ? S.shortcutThere : S.shortcutMissing}>
          <button
            type="button"
            class="btn sm"
            disabled={shortcut}
            onClick={async () => {
              try {
                await app.outside.backend.shortcut();
                setShortcut(true);
              } catch (e) {
                a().reportFailure(e);
              }
            }}
          >
            {shortcut ? S.done : S.create}
          </button>
        </Row>
        {(shell?.hotkeys ?? []).map((h) => (
          <Row
            key={h.action}
            title={S.hotkeyNames[h.action] ?? S.hotkeyOther}
            line={h.ok ? undefined : S.keysTaken}
            lineClass="rose"
          >
            <span class="kbd">{h.keys}</span>
          </Row>
        ))}
        <Row title={S.searchEverything}>
          <span class="kbd">Ctrl+K</span>
        </Row>
      </section>

      <section class="card">
        <h3>{S.doing}</h3>
        <Row title={S.follow} line={S.followLine}>
          <ToggleSwitch
            on={settings.watch.window && settings.watch.clipboard}
            label={S.followLabel}
            onChange={(on) => watch({ window: on, clipboard: on })}
          />
        </Row>
        <div class="field mt-8">
          <label for="never-apps">{S.never}</label>
          <input
            id="never-apps"
            class="input"
            placeholder={S.neverPlaceholder}
            value={exclude}
            onInput={(e) => setExclude(e.currentTarget.value)}
            onBlur={() => watch({ exclude: excludeList(exclude) })}
          />
        </div>
      </section>

      <section class="card">
        <h3>{S.gets}</h3>
        <Row title={S.amount} line={settings.handoff.length === 'complete' ? S.amountComplete : S.amountLean}>
          <Seg
            value={settings.handoff.length}
            options={[
              ['lean', S.lean],
              ['complete', S.complete],
            ]}
            onPick={(length) => handoff({ length })}
          />
        </Row>
        <Row title={S.autoSave} line={S.autoSaveLine}>
          <ToggleSwitch on={settings.handoff.autoSave} label={S.autoSaveLabel} onChange={(on) => handoff({ autoSave: on })} />
        </Row>
        {favorite !== null && (
          <Row title={S.oneTap} line={S.oneTapLine(findTarget(favorite, settings.customTargets)?.name ?? favorite)}>
            <button type="button" class="btn sm" onClick={() => void a().setSettings({ favorite: null })}>
              {S.forget}
            </button>
          </Row>
        )}
      </section>

      {advanced && (
        <section class="card">
          <h3>{S.files}</h3>
          <div class="field mt-8">
            <label for="handoff-dir">{S.folderInside}</label>
            <input
              id="handoff-dir"
              class="input mono"
              value={settings.handoff.dir}
              onInput={(e) => {
                const dir = cleanDir(e.currentTarget.value);
                e.currentTarget.value = dir;
                handoff({ dir });
              }}
            />
            <span class="hint">{S.folderHint}</span>
          </div>
          <Row title={S.sendShots}>
            <ToggleSwitch on={settings.handoff.includeShots} label={S.sendShots} onChange={(on) => handoff({ includeShots: on })} />
          </Row>
          <Row title={S.pasteForMe} line={S.pasteForMeLine(settings.handoff.pasteDelay / 1000)}>
            <ToggleSwitch on={settings.handoff.autoPaste} label={S.pasteForMe} onChange={(on) => handoff({ autoPaste: on })} />
          </Row>
        </section>
      )}

      <section class="card">
        <h3>{S.about}</h3>
        <p class="small mt-8">
          {S.yourData}
          <span class="mono selectable" style={{ wordBreak: 'break-all' }}>
            {paths?.data ?? ''}
          </span>
        </p>
        <div class="row wrap mt-12">
          <button
            type="button"
            class="btn sm"
            disabled={!paths}
            onClick={() => paths && void app.outside.backend.openFolder(paths.data).catch((e) => a().reportFailure(e))}
          >
            <Folder size={15} aria-hidden="true" /> {S.openData}
          </button>
          <button type="button" class="btn sm" onClick={() => void a().setSettings({ onboarded: false })}>
            {S.setupAgain}
          </button>
          {app.outside.insideShell && (
            <button type="button" class="btn sm danger" onClick={() => void quietly(app.outside.backend.quit(), 'visible')}>
              <Power size={15} aria-hidden="true" /> {S.quit}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
