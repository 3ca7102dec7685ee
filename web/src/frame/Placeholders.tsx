// Stand-ins for the pages and dialogs that a later build adds. Each says
// plainly that it is not built yet.

import { X } from 'lucide-preact';
import { EmptyState } from '../components/shared';
import { useAppStore, type AppState } from '../state/store';
import { texts } from '../texts';

const T = texts.placeholder;

export function PlaceholderPage({ name }: { name: string }) {
  return (
    <div class="page">
      <header class="page-head">
        <h1>{name}</h1>
      </header>
      <section class="card">
        <EmptyState title={name} text={T.text} />
      </section>
    </div>
  );
}

export function PlaceholderSheet(props: { name: string; close: Partial<AppState> }) {
  const close = () => useAppStore.setState(props.close);
  return (
    <>
      <div class="sheet-back" onClick={close} />
      <div class="sheet" role="dialog" aria-label={props.name}>
        <div class="grab" aria-hidden="true" />
        <div class="sheet-body">
          <div class="row between">
            <h2>{props.name}</h2>
            <button type="button" class="icon-btn" aria-label={T.close} onClick={close}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>
          <p class="muted small mt-8">{T.text}</p>
        </div>
      </div>
    </>
  );
}

export function PlaceholderPalette() {
  const close = () => useAppStore.setState({ paletteOpen: false });
  return (
    <>
      <div class="palette-back" onClick={close} />
      <div class="palette" role="dialog" aria-label={T.palette}>
        <div class="palette-body">
          <p class="muted small">{T.text}</p>
        </div>
      </div>
    </>
  );
}

export function PlaceholderSetup() {
  return (
    <div class="setup" role="dialog" aria-label={T.setup}>
      <h1>{T.setup}</h1>
      <p class="lead">{T.text}</p>
      <div class="foot">
        <button
          type="button"
          class="btn primary lg block"
          onClick={() => void useAppStore.getState().setSettings({ onboarded: true })}
        >
          {T.setupDone}
        </button>
      </div>
    </div>
  );
}
