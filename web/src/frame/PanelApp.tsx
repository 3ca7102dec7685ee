// The panel's frame: glow, top bar, busy bar, the page, the overlays and the
// toasts, plus the two global keys and the slide-in when the panel is shown.

import { useEffect, useRef, useState } from 'preact/hooks';
import { BarSlot } from '../components/shared';
import { EmptyState, Spinner } from '../components/shared';
import { CommandPalette } from '../pages/CommandPalette';
import { ContinueDialog } from '../pages/ContinueDialog';
import { HandoffPage } from '../pages/HandoffPage';
import { HomePage } from '../pages/HomePage';
import { ActivityPage } from '../pages/ActivityPage';
import { ImportChooser, PasteDialog } from '../pages/ImportDialogs';
import { Onboarding } from '../pages/Onboarding';
import { ProjectsPage } from '../pages/ProjectsPage';
import { SettingsPage } from '../pages/SettingsPage';
import type { AppState, AppStore } from '../state/store';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';
import { Glow } from './Glow';
import { ToastList } from './ToastList';
import { TopBar } from './TopBar';
import { quietly } from '../lib/failure';


/** Whether a key press happened while typing into a field. */
function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const type = (target as HTMLInputElement).type;
  return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(type);
}

/** The panel's two global keys: Ctrl+K for the palette, Escape to close or hide. */
export function handleGlobalKey(app: AppStore, e: KeyboardEvent): void {
  const st = app.getState();
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
    e.preventDefault();
    app.setState({ paletteOpen: !st.paletteOpen });
    return;
  }
  if (e.key !== 'Escape') return;
  if (st.paletteOpen) {
    app.setState({ paletteOpen: false });
    return;
  }
  if (st.continueOpen || st.pasteOpen || st.importChoices !== null) {
    app.setState({ continueOpen: false, pasteOpen: false, importChoices: null });
    return;
  }
  if (typingIn(e.target)) return;
  if (st.ready && st.settings.onboarded) void quietly(app.outside.backend.hide(), 'visible');
}

function CurrentPage({ page }: { page: AppState['page'] }) {
  switch (page) {
    case 'home':
      return <HomePage />;
    case 'handoff':
      return <HandoffPage />;
    case 'activity':
      return <ActivityPage />;
    case 'projects':
      return <ProjectsPage />;
    default:
      return <SettingsPage />;
  }
}

function NoBackend() {
  return (
    <div class="app">
      <div class="glow" aria-hidden="true" />
      <div class="scroll">
        <div class="page">
          <EmptyState title={texts.frame.noShellTitle} text={texts.frame.noShellText} />
        </div>
      </div>
    </div>
  );
}

export function PanelApp() {
  const app = useAppStoreApi();
  if (app.outside.withoutBackend) return <NoBackend />;
  return <Panel />;
}

function Panel() {
  const app = useAppStoreApi();
  const ready = useAppState((s) => s.ready);
  const page = useAppState((s) => s.page);
  const onboarded = useAppState((s) => s.settings.onboarded);
  const side = useAppState((s) => s.settings.dock.side);
  const busy = useAppState((s) => s.busy);
  const continueOpen = useAppState((s) => s.continueOpen);
  const pasteOpen = useAppState((s) => s.pasteOpen);
  const importChoices = useAppState((s) => s.importChoices);
  const paletteOpen = useAppState((s) => s.paletteOpen);
  const sessions = useAppState((s) => s.sessions);
  const currentPackId = useAppState((s) => s.currentPackId);
  const root = useRef<HTMLDivElement>(null);
  const scroll = useRef<HTMLDivElement>(null);
  const [barSlot, setBarSlot] = useState<HTMLDivElement | null>(null);

  useEffect(() => {
    void app.getState().init();
    const onKey = (e: KeyboardEvent) => handleGlobalKey(app, e);
    window.addEventListener('keydown', onKey);
    const stop = app.outside.listen('panel-shown', () => {
      const el = root.current;
      if (!el) return;
      el.classList.remove('enter');
      void el.offsetWidth; // lay out again so that the animation restarts
      el.classList.add('enter');
    });
    return () => {
      window.removeEventListener('keydown', onKey);
      stop();
    };
  }, []);

  useEffect(() => {
    if (scroll.current) scroll.current.scrollTop = 0;
  }, [page, currentPackId]);

  return (
    <div ref={root} class={`app enter${side === 'left' ? ' from-left' : ''}`}>
      <Glow home={page === 'home'} sessions={sessions} />
      <TopBar />
      {busy !== null && (
        <div class="busy row" role="status">
          <Spinner />
          <span>{busy}</span>
        </div>
      )}
      <BarSlot.Provider value={barSlot}>
        <div ref={scroll} class="scroll">
          {ready ? (
            <CurrentPage key={page} page={page} />
          ) : (
            <div class="loading col">
              <Spinner />
              <span class="muted small">{texts.frame.looking}</span>
            </div>
          )}
        </div>
      </BarSlot.Provider>
      {/* A page's bottom action bar stands here, under the scrolling page, not stuck inside it. */}
      <div ref={setBarSlot} class="bar-slot" />
      {continueOpen && <ContinueDialog />}
      {pasteOpen && <PasteDialog />}
      {importChoices !== null && <ImportChooser />}
      {paletteOpen && <CommandPalette />}
      <ToastList />
      {ready && !onboarded && <Onboarding />}
    </div>
  );
}
