// The keyboard-first search box: actions, pages, chats and AIs in one list.

import {
  ArrowRight,
  Camera,
  ClipboardPaste,
  FileUp,
  FolderGit2,
  Activity,
  MessagesSquare,
  PanelLeft,
  PanelRight,
  Plus,
  Search,
  Settings as SettingsIcon,
  SlidersHorizontal,
} from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { SearchHit } from '../api/types';
import { SourceLogo, Spinner, TargetLogo } from '../components/shared';
import { paletteChats, paletteList, pastedHits, searchesContent, type PaletteEntry } from '../lib/palette';
import { useAppState, useAppStoreApi } from '../state/context';
import { continueTargetsAtLimit } from '../state/packActions';
import type { AppStore } from '../state/store';
import { texts } from '../texts';

const P = texts.palette;
export const SEARCH_DELAY_MS = 220;

const fixedIcons: Record<string, typeof Search> = {
  continue: ArrowRight,
  paste: ClipboardPaste,
  import: FileUp,
  shot: Camera,
  blank: Plus,
  activity: Activity,
  projects: FolderGit2,
  settings: SettingsIcon,
  detail: SlidersHorizontal,
};

function paletteIcon(Icon: typeof Search) {
  return (
    <span class="pal-ic">
      <Icon size={15} aria-hidden="true" />
    </span>
  );
}

function EntryIcon({ entry, side }: { entry: PaletteEntry; side: 'left' | 'right' }) {
  if (entry.target) return <TargetLogo target={entry.target} size="sm" />;
  if (entry.source) return <SourceLogo source={entry.source} size="sm" />;
  if (entry.id === 'side') return paletteIcon(side === 'left' ? PanelRight : PanelLeft);
  return paletteIcon(fixedIcons[entry.id] ?? Search);
}

function run(app: AppStore, entry: PaletteEntry): void {
  app.setState({ paletteOpen: false });
  const a = app.getState();
  if (entry.target) return void a.openContinueWith(entry.target.id);
  if (entry.source !== undefined) return void a.openSession(entry.id);
  switch (entry.id) {
    case 'continue':
      return void a.openContinue();
    case 'paste':
      return void app.setState({ pasteOpen: true });
    case 'import':
      return void a.importFile();
    case 'shot':
      return void a.addShot('screen');
    case 'blank':
      return void a.newPack();
    case 'activity':
    case 'projects':
    case 'settings':
      return a.go(entry.id);
    case 'detail':
      return void a.setSettings({ detail: a.settings.detail === 'advanced' ? 'simple' : 'advanced' });
    case 'side':
      return void a.setDock({ side: a.settings.dock.side === 'left' ? 'right' : 'left' });
  }
}

export function CommandPalette() {
  const app = useAppStoreApi();
  const sessions = useAppState((s) => s.sessions);
  const pasted = useAppState((s) => s.pasted);
  const detail = useAppState((s) => s.settings.detail);
  const side = useAppState((s) => s.settings.dock.side);
  const custom = useAppState((s) => s.settings.customTargets);
  const limits = useAppState((s) => s.limits);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [selected, setSelected] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => field.current?.focus(), []);

  // Results of the last search stay listed while the next one is pending;
  // only a query too short to search clears them.
  useEffect(() => {
    if (!searchesContent(query)) {
      setHits(null);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      app.outside.backend.search(query).then(
        (found) => live && setHits([...(found ?? []), ...pastedHits(pasted, query)]),
        () => live && setHits([]),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query, pasted]);

  const targets = useMemo(() => app.getState().allTargets(), [custom]);
  const chats = useMemo(() => paletteChats(sessions, pasted), [sessions, pasted]);
  // The tools at their usage limit, by the rule the Continue dialog follows
  // for the chat a "Continue in" entry continues.
  const open = useAppState((s) => s.current());
  const limited = useMemo(() => continueTargetsAtLimit({ sessions, limits }, open), [sessions, limits, open]);
  const entries = useMemo(
    () => paletteList({ query, hits: hits ?? [], chats, detail, side, targets, limited }),
    [query, hits, chats, detail, side, targets, limited],
  );

  useEffect(() => setSelected(0), [query]);
  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => Math.min(i + 1, entries.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = entries[selected];
      if (entry) run(app, entry);
    }
  };

  const pending = searchesContent(query) && hits === null;

  return (
    <>
      <div class="palette-back" onClick={() => app.setState({ paletteOpen: false })} />
      <div class="palette" role="dialog" aria-label={P.search}>
        <div class="pal-bar row">
          <Search size={16} aria-hidden="true" />
          <input
            ref={field}
            class="grow"
            placeholder={P.placeholder}
            aria-label={P.search}
            value={query}
            onInput={(e) => setQuery(e.currentTarget.value)}
            onKeyDown={onKey}
          />
          {pending && <Spinner />}
        </div>
        <div ref={listRef} class="pal-list" role="listbox" aria-label={P.search}>
          {entries.length === 0 ? (
            <div class="empty">
              <MessagesSquare size={28} aria-hidden="true" style={{ opacity: 0.6 }} />
              <p class="small mt-8">{P.nothing(query)}</p>
            </div>
          ) : (
            entries.map((entry, i) => (
              <div key={entry.id}>
                {(i === 0 || entries[i - 1].group !== entry.group) && <div class="pal-group">{entry.group}</div>}
                <div
                  role="option"
                  aria-selected={i === selected}
                  class={`pal-item row${i === selected ? ' on' : ''}`}
                  onMouseMove={() => i !== selected && setSelected(i)}
                  onClick={() => run(app, entry)}
                >
                  <EntryIcon entry={entry} side={side} />
                  <div class="col grow">
                    <span class="t ellipsis">{entry.label}</span>
                    {entry.snippet ? (
                      <span class="m ellipsis snippet">
                        {entry.snippet.before}
                        {entry.snippet.match && <mark>{entry.snippet.match}</mark>}
                        {entry.snippet.after}
                      </span>
                    ) : (
                      entry.meta !== undefined && <span class="m ellipsis">{entry.meta}</span>
                    )}
                  </div>
                </div>
              </div>
            ))
          )}
        </div>
        <div class="pal-foot row">
          <span class="kbd">↑↓</span> {P.move}
          <span class="kbd">Enter</span> {P.open}
          <span class="kbd">Esc</span> {P.close}
        </div>
      </div>
    </>
  );
}
