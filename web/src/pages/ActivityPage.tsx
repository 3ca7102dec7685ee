// The activity history: what the user worked in and copied, newest first.

import { AppWindow, Camera, Clipboard, Pause, Play, Send, StickyNote, Trash2 } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { EmptyState, useScrollHint } from '../components/shared';
import { activityFilters, activityTitle, shownActivity, windowLine, type ActivityFilter } from '../lib/activity';
import { relativeTime } from '../lib/format';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';
import { quietly } from '../lib/failure';

const T = texts.activity;
const kindIcons: Record<string, typeof Camera> = {
  window: AppWindow,
  clipboard: Clipboard,
  screenshot: Camera,
  zelto: Send,
  note: StickyNote,
};

export function ActivityPage() {
  const chipRow = useScrollHint<HTMLDivElement>();
  const app = useAppStoreApi();
  const items = useAppState((s) => s.activity);
  const watch = useAppState((s) => s.settings.watch);
  const pack = useAppState((s) => s.packs.find((p) => p.id === s.currentPackId) ?? null);
  const [filter, setFilter] = useState<ActivityFilter>('all');
  const a = app.getState;
  const paused = !watch.window && !watch.clipboard;
  const shown = shownActivity(items, filter);

  const setRecording = (on: boolean) => void a().setSettings({ watch: { ...a().settings.watch, window: on, clipboard: on } });
  const clear = async () => {
    try {
      await app.outside.backend.activityClear();
    } catch (e) {
      // The history stays as it was; say why rather than seem to have cleared it.
      a().reportFailure(e);
      return;
    }
    await quietly(a().refreshActivity(), 'fallback');
    a().toast('ok', T.cleared);
  };

  return (
    <div class="page activity">
      <header class="page-head">
        <h1>{T.title}</h1>
        <p class="muted small">{T.lead}</p>
      </header>
      <section class="card">
        <div class="row between">
          <div class="col grow">
            <h3>{paused ? T.paused : T.following}</h3>
            <span class="sub">{paused ? T.pausedLine : T.followingLine}</span>
          </div>
          <button type="button" class="btn sm" onClick={() => setRecording(paused)}>
            {paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />} {paused ? T.resume : T.pause}
          </button>
        </div>
        <div class="row mt-12">
          <button
            type="button"
            class="btn soft sm grow"
            disabled={pack === null}
            title={pack ? T.addTo(pack.title) : T.openFirst}
            onClick={() => pack && a().addActivityToPack(pack.id, 30)}
          >
            {T.addLast30}
          </button>
          <button type="button" class="icon-btn danger" title={T.clear} aria-label={T.clear} onClick={() => void clear()}>
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      </section>
      <div ref={chipRow} class="chips wrap" role="group" aria-label={T.filters}>
        {activityFilters.map((f) => (
          <button key={f} type="button" class={`chip${f === filter ? ' on' : ''}`} aria-pressed={f === filter} onClick={() => setFilter(f)}>
            {T.filterNames[f]}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <EmptyState title={T.emptyTitle} text={T.emptyText} />
      ) : (
        <div class="list timeline mt-8">
          {shown.map((item) => {
            const Icon = kindIcons[item.kind] ?? StickyNote;
            return (
              <div key={item.id} class="tl-item row top">
                <span class={`tl-ic ${item.kind === "clipboard" ? "clip" : item.kind}`}>
                  <Icon size={15} strokeWidth={1.6} aria-hidden="true" />
                </span>
                <div class="col grow">
                  <div class="row between">
                    <b class="small ellipsis">{activityTitle(item)}</b>
                    <span class="faint tiny when">{relativeTime(item.ts)}</span>
                  </div>
                  {item.kind === 'window' && (
                    <span class="muted tiny ellipsis" title={item.title}>
                      {windowLine(item)}
                    </span>
                  )}
                  {item.kind === 'clipboard' && <pre class="clip-box mono selectable">{item.text}</pre>}
                  {item.kind !== 'window' && item.kind !== 'clipboard' && item.text !== '' && (
                    <span class="muted tiny">{item.text}</span>
                  )}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
