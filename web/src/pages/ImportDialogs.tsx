// The two sheets that bring outside chats in: the Paste dialog for a chat
// copied from a web page, and the chooser for a file that holds several chats.

import { Clipboard, FileText, Folder, X } from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { TargetLogo } from '../components/shared';
import type { ImportedChat } from '../lib/chatImport';
import { folderName, relativeTime } from '../lib/format';
import { findTarget } from '../lib/targets';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';
import { quietly } from '../lib/failure';

const T = texts.importDialogs;
const WEB_AIS = ['chatgpt', 'claude-web', 'gemini-web', 'perplexity', 'deepseek', 'grok'];
const MIN_PASTE = 20;
const MAX_CHOICES = 200;

function Sheet(props: { label: string; onClose: () => void; children: preact.ComponentChildren }) {
  return (
    <>
      <div class="sheet-back" onClick={(e) => e.target === e.currentTarget && props.onClose()} />
      <div class="sheet" role="dialog" aria-label={props.label}>
        <div class="grab" aria-hidden="true" />
        <div class="sheet-body col">{props.children}</div>
      </div>
    </>
  );
}

function CloseButton({ onClose }: { onClose: () => void }) {
  return (
    <button type="button" class="icon-btn" aria-label={T.close} title={T.close} onClick={onClose}>
      <X size={18} aria-hidden="true" />
    </button>
  );
}

/** The project folder row shared by both sheets. */
function FolderRow(props: { folder: string | null; onChange: (folder: string) => void }) {
  const app = useAppStoreApi();
  const choose = async () => {
    const picked = await quietly(app.outside.pickProjectFolder(), 'fallback');
    if (picked) props.onChange(picked);
  };
  return (
    <div class="folder row">
      <Folder size={16} aria-hidden="true" />
      <span class="grow ellipsis" title={props.folder ?? undefined}>
        {props.folder ? folderName(props.folder) : T.folderNone}
      </span>
      <button type="button" class="btn sm" onClick={() => void choose()}>
        {T.choose}
      </button>
    </div>
  );
}

export function PasteDialog() {
  const app = useAppStoreApi();
  const projects = useAppState((s) => s.settings.projects);
  const [text, setText] = useState('');
  const [name, setName] = useState('');
  const [folder, setFolder] = useState<string | null>(projects[0] ?? null);
  const close = () => app.setState({ pasteOpen: false });

  const fromClipboard = async () => {
    const got = (await quietly(app.outside.backend.readText(), 'fallback')) ?? '';
    if (typeof got === 'string' && got !== '') setText(got);
  };
  const importInstead = () => {
    close();
    void app.getState().importFile();
  };
  const ready = text.trim().length >= MIN_PASTE;

  return (
    <Sheet label={T.pasteTitle} onClose={close}>
      <div class="row between">
        <h2>{T.pasteTitle}</h2>
        <CloseButton onClose={close} />
      </div>
      <div class="row wrap" aria-label={T.worksWith}>
        {WEB_AIS.map((id) => {
          const t = findTarget(id);
          return t ? (
            <span key={id} title={T.webAiNames[id]}>
              <TargetLogo target={t} size="xs" />
            </span>
          ) : null;
        })}
        <span class="muted small">{T.orAnyWebAi}</span>
      </div>
      <ol class="small muted numbered">
        <li>{T.stepOpen}</li>
        <li>
          {T.stepPress}
          <span class="kbd">{T.keysSelectAll}</span>
          {T.then}
          <span class="kbd">{T.keysCopy}</span>.
        </li>
        <li>{T.stepPaste}</li>
      </ol>
      <div class="field">
        <div class="row between">
          <label for="paste-text">{T.conversation}</label>
          <button type="button" class="link-btn" onClick={() => void fromClipboard()}>
            <Clipboard size={13} aria-hidden="true" /> {T.fromClipboard}
          </button>
        </div>
        <textarea
          id="paste-text"
          class="textarea"
          rows={8}
          placeholder={T.conversationPlaceholder}
          value={text}
          onInput={(e) => setText(e.currentTarget.value)}
        />
      </div>
      <div class="field">
        <label for="paste-name">{T.nameIt}</label>
        <input
          id="paste-name"
          class="input"
          placeholder={T.namePlaceholder}
          value={name}
          onInput={(e) => setName(e.currentTarget.value)}
        />
      </div>
      <FolderRow folder={folder} onChange={setFolder} />
      <div class="row between">
        <button type="button" class="btn quiet" title={T.importTip} onClick={importInstead}>
          <FileText size={15} aria-hidden="true" /> {T.importInstead}
        </button>
        <button
          type="button"
          class="btn primary"
          disabled={!ready}
          onClick={() => void app.getState().addPasted(text, name, folder)}
        >
          {T.bringIn}
        </button>
      </div>
    </Sheet>
  );
}

/** Chats whose title holds the search text, newest first, at most 200. */
export function chooserList(chats: readonly ImportedChat[], query: string): ImportedChat[] {
  const q = query.toLowerCase();
  return chats
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.title.toLowerCase().includes(q))
    .sort((a, b) => (b.c.created ?? 0) - (a.c.created ?? 0) || a.i - b.i)
    .slice(0, MAX_CHOICES)
    .map(({ c }) => c);
}

export function ImportChooser() {
  const app = useAppStoreApi();
  const chats = useAppState((s) => s.importChoices) ?? [];
  const projects = useAppState((s) => s.settings.projects);
  const [query, setQuery] = useState('');
  const [folder, setFolder] = useState<string | null>(projects[0] ?? null);
  const search = useRef<HTMLInputElement>(null);
  const close = () => app.setState({ importChoices: null });
  const shown = useMemo(() => chooserList(chats, query), [chats, query]);

  useEffect(() => search.current?.focus(), []);

  return (
    <Sheet label={T.chooserLabel} onClose={close}>
      <div class="row between">
        <div class="col">
          <h2>{T.chooserTitle}</h2>
          <p class="muted small">{T.chooserLine(chats.length, chats[0]?.from ?? T.file)}</p>
        </div>
        <CloseButton onClose={close} />
      </div>
      <label class="find">
        <input
          ref={search}
          placeholder={T.findByTitle}
          aria-label={T.findByTitle}
          value={query}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
      </label>
      <div class="list choices">
        {shown.length === 0 ? (
          <p class="muted small">{T.noMatch}</p>
        ) : (
          shown.map((chat, i) => {
            const n = chat.events.filter((e) => e.kind === 'user').length;
            return (
              <button
                key={i}
                type="button"
                class="item"
                onClick={() => void app.getState().addImported(chat, folder)}
              >
                <div class="col grow">
                  <span class="t ellipsis">{chat.title}</span>
                  <span class="m">
                    {T.messagesFromYou(n)}
                    {chat.created !== undefined ? ` · ${relativeTime(chat.created)}` : ''}
                  </span>
                </div>
              </button>
            );
          })
        )}
      </div>
      <FolderRow folder={folder} onChange={setFolder} />
    </Sheet>
  );
}
