// Settings: where Zelto reads chats from, the sources it found and the user's own folders.

import { FileUp, Folder, FolderPlus, Trash2 } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { SourceLogo, ToggleSwitch } from '../../components/shared';
import { quietly } from '../../lib/failure';
import { folderName } from '../../lib/format';
import { newId, sourceEntry } from '../../lib/pack';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';

const S = texts.settings;

export function SourcesSection() {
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
  // What the scan of the user's folders left out (links leading out, files too large).
  const custom = info.find((s) => s.id === 'custom');
  const hidden = ordered.length - shown.length;
  const a = app.getState;

  // What the scans since start found (how many chats each kept of how many) is read when the list shows.
  useEffect(() => {
    void app.getState().refreshSources();
  }, []);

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
        // A source with more chats than the scan keeps says it lists only the newest.
        const line = !src.found
          ? S.notFound
          : src.listed !== undefined && src.total !== undefined && src.total > src.listed
            ? S.newestOf(src.listed, src.total, entry.where)
            : n > 0
              ? S.chatsCount(n, entry.where)
              : entry.where;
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
      {custom?.listing && <p class="d warn">{S.readInPart(custom.listing)}</p>}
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
