// The panel's frame: glow, top bar, busy bar, the page, the overlays and the
// toasts, plus the two global keys and the slide-in when the panel is shown.

import { useEffect, useRef } from 'preact/hooks';
import { backend, onBackendEvent, withoutBackend } from '../api/backend';
import { EmptyState, Spinner } from '../components/shared';
import { stoppedWithin } from '../lib/home';
import { ContinueDialog } from '../pages/ContinueDialog';
import { HandoffPage } from '../pages/HandoffPage';
import { HomePage } from '../pages/HomePage';
import { useAppStore, type AppState } from '../state/store';
import { texts } from '../texts';
import { PlaceholderPage, PlaceholderPalette, PlaceholderSetup, PlaceholderSheet } from './Placeholders';
import { ToastList } from './ToastList';
import { TopBar } from './TopBar';

const ONE_HOUR = 3_600_000;
const P = texts.placeholder;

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

export function handleGlobalKey(e: KeyboardEvent): void {
  const st = useAppStore.getState();
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
    e.preventDefault();
    useAppStore.setState({ paletteOpen: !st.paletteOpen });
    return;
  }
  if (e.key !== 'Escape') return;
  if (st.paletteOpen) {
    useAppStore.setState({ paletteOpen: false });
    return;
  }
  if (st.zeltoOpen || st.pasteOpen || st.importChoices !== null) {
    useAppStore.setState({ zeltoOpen: false, pasteOpen: false, importChoices: null });
    return;
  }
  if (typingIn(e.target)) return;
  if (st.ready && st.settings.onboarded) void backend.hide().catch(() => undefined);
}

function CurrentPage({ page }: { page: AppState['page'] }) {
  switch (page) {
    case 'home':
      return <HomePage />;
    case 'handoff':
      return <HandoffPage />;
    case 'activity':
      return <PlaceholderPage name={P.activity} />;
    case 'projects':
      return <PlaceholderPage name={P.projects} />;
    default:
      return <PlaceholderPage name={P.settings} />;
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
  if (withoutBackend) return <NoBackend />;
  return <Panel />;
}

function Panel() {
  const ready = useAppStore((s) => s.ready);
  const page = useAppStore((s) => s.page);
  const onboarded = useAppStore((s) => s.settings.onboarded);
  const side = useAppStore((s) => s.settings.dock.side);
  const busy = useAppStore((s) => s.busy);
  const zeltoOpen = useAppStore((s) => s.zeltoOpen);
  const pasteOpen = useAppStore((s) => s.pasteOpen);
  const importChoices = useAppStore((s) => s.importChoices);
  const paletteOpen = useAppStore((s) => s.paletteOpen);
  const sessions = useAppStore((s) => s.sessions);
  const currentPackId = useAppStore((s) => s.currentPackId);
  const root = useRef<HTMLDivElement>(null);
  const scroll = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void useAppStore.getState().init();
    window.addEventListener('keydown', handleGlobalKey);
    const stop = onBackendEvent('panel-shown', () => {
      const el = root.current;
      if (!el) return;
      el.classList.remove('enter');
      void el.offsetWidth; // lay out again so that the animation restarts
      el.classList.add('enter');
    });
    return () => {
      window.removeEventListener('keydown', handleGlobalKey);
      stop();
    };
  }, []);

  useEffect(() => {
    if (scroll.current) scroll.current.scrollTop = 0;
  }, [page, currentPackId]);

  const alert = page === 'home' && stoppedWithin(sessions, ONE_HOUR, Date.now());

  return (
    <div ref={root} class={`app enter${side === 'left' ? ' from-left' : ''}`}>
      <div class={`glow${alert ? ' alert' : ''}`} aria-hidden="true" />
      <TopBar />
      {busy !== null && (
        <div class="busy row" role="status">
          <Spinner />
          <span>{busy}</span>
        </div>
      )}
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
      {zeltoOpen && <ContinueDialog />}
      {pasteOpen && <PlaceholderSheet name={P.paste} close={{ pasteOpen: false }} />}
      {importChoices !== null && <PlaceholderSheet name={P.importChooser} close={{ importChoices: null }} />}
      {paletteOpen && <PlaceholderPalette />}
      <ToastList />
      {ready && !onboarded && <PlaceholderSetup />}
    </div>
  );
}
