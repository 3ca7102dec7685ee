import { CircleCheck, CircleX, Info, TriangleAlert } from 'lucide-preact';
import { type ToastKind } from '../state/store';
import { useAppState } from '../state/context';

const icons: Record<ToastKind, typeof Info> = {
  ok: CircleCheck,
  warn: TriangleAlert,
  err: CircleX,
  info: Info,
};

/** The shown toasts, oldest on top, at the bottom of the panel. */
export function ToastList() {
  const toasts = useAppState((s) => s.toasts);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {toasts.map((t) => {
        const Icon = icons[t.kind] ?? Info;
        return (
          <div key={t.id} class={`toast ${t.kind}`}>
            <Icon size={17} aria-hidden="true" />
            <span>{t.text}</span>
          </div>
        );
      })}
    </div>
  );
}
