import { CircleCheck, CircleX, Info, TriangleAlert } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { type ToastKind } from '../state/store';
import { useAppState, useAppStoreApi } from '../state/context';

const icons: Record<ToastKind, typeof Info> = {
  ok: CircleCheck,
  warn: TriangleAlert,
  err: CircleX,
  info: Info,
};

const GAP = 12;

/**
 * How far above the panel's bottom edge the toasts stand: above the page's
 * bottom action bar when one is shown, so that a toast never covers the
 * button it talks about.
 */
export function toastLift(): number {
  const bar = document.querySelector<HTMLElement>('.bottom-bar');
  if (!bar) return GAP;
  const r = bar.getBoundingClientRect();
  if (r.height === 0) return GAP;
  return Math.max(GAP, Math.round(window.innerHeight - r.top) + 4);
}

/** The shown toasts, oldest on top, at the bottom of the panel, above its action bar. */
export function ToastList() {
  const app = useAppStoreApi();
  const toasts = useAppState((s) => s.toasts);
  const page = useAppState((s) => s.page);
  const packId = useAppState((s) => s.currentPackId);
  const [lift, setLift] = useState(GAP);
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const measure = () => setLift(toastLift());
    measure();
    const bar = document.querySelector<HTMLElement>('.bottom-bar');
    const watcher = typeof ResizeObserver === 'function' && bar ? new ResizeObserver(measure) : null;
    if (bar) watcher?.observe(bar);
    window.addEventListener('resize', measure);
    return () => {
      watcher?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [toasts, page, packId]);

  return (
    <div ref={box} class="toasts" role="status" aria-live="polite" style={{ bottom: `${lift}px` }}>
      {toasts.map((t) => {
        const Icon = icons[t.kind] ?? Info;
        return (
          <div key={t.id} class={`toast ${t.kind}`}>
            <Icon size={17} aria-hidden="true" />
            <span class="grow">{t.text}</span>
            {t.action && (
              <button
                type="button"
                class="btn xs quiet toast-action"
                onClick={() => {
                  app.getState().dropToast(t.id);
                  t.action?.run();
                }}
              >
                {t.action.label}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
