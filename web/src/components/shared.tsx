// Small components that every page draws.

import { createContext, type ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useContext } from 'preact/hooks';
import { Copy, FolderDown, PenLine } from 'lucide-preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fitWords } from '../lib/format';
import { sourceEntry } from '../lib/pack';
import { logoPictures } from './logos';
import { texts } from '../texts';

// ---- motion helpers

export function prefersReducedMotion(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** False while a component is first drawn, true from the next animation frame. */
export function useMounted(): boolean {
  const [mounted, setMounted] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setMounted(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return mounted;
}

// A shown time that no moment names is looked at again after this long.
const CLOCK_TICK_MS = 60_000;

/**
 * The time now, for a component that shows times or states that follow the
 * clock: it is drawn again at the next moment `nextChange` names, and at
 * least once a minute, from what it already holds; nothing is read again.
 */
export function useClock(nextChange: (now: number) => number | null): number {
  const [, redraw] = useState(0);
  const now = Date.now();
  const at = nextChange(now);
  useEffect(() => {
    const wait = at === null ? CLOCK_TICK_MS : Math.min(CLOCK_TICK_MS, Math.max(1, at - now));
    const timer = setTimeout(() => redraw((n) => n + 1), wait);
    return () => clearTimeout(timer);
  }, [now, at]);
  return now;
}

/** The value each named counter last showed, so that a page drawn again starts from it. */
const countersShown = new Map<string, number>();

/**
 * A number that runs up to the target with a cubic ease-out. A counter with
 * a name (`key`) runs only from what it last showed: drawn again on a new
 * visit, it stands where it was and moves only when its value changed.
 */
export function useCountUp(target: number, key?: string, duration = 650): number {
  const [value, setValue] = useState(() => (prefersReducedMotion() ? target : (key ? (countersShown.get(key) ?? 0) : 0)));
  const reached = useRef(key ? (countersShown.get(key) ?? 0) : 0);
  useEffect(() => {
    const show = (v: number) => {
      setValue(v);
      if (key) countersShown.set(key, v);
    };
    if (prefersReducedMotion()) {
      show(target);
      reached.current = target;
      return;
    }
    const from = reached.current;
    let started: number | null = null;
    let frame = requestAnimationFrame(function step(time: number) {
      started ??= time;
      const p = Math.min(1, (time - started) / duration);
      show(Math.round(from + (target - from) * (1 - (1 - p) ** 3)));
      if (p >= 1) {
        reached.current = target;
        return;
      }
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [target, duration, key]);
  return value;
}

// ---- the bottom action bar

/** Where a page's bottom action bar goes: the frame's place under the scrolling page (none outside the frame). */
export const BarSlot = createContext<HTMLElement | null>(null);

/**
 * A page's bottom action bar. It is drawn in the frame's place under the
 * scrolling page, so that it never moves while the page scrolls: a bar
 * stuck to the bottom of the scrolling area is moved by the webview's
 * scrolling on its own, and under load it could be left unpainted there.
 */
export function BottomBar({ children }: { children: ComponentChildren }) {
  const slot = useContext(BarSlot);
  const bar = <div class="bottom-bar row">{children}</div>;
  return slot ? createPortal(bar, slot) : bar;
}

// ---- logos

export { logoPictures };

const logoAliases: Readonly<Record<string, string>> = { 'qwen-code': 'qwen' };

export function logoPicture(key: string | undefined | null): string | null {
  if (!key) return null;
  return logoPictures[key] ?? logoPictures[logoAliases[key] ?? ''] ?? null;
}

export function LogoMark({ size = 28 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" role="img" aria-label={texts.productName}>
      <path
        d="M20 8h24a12 12 0 0 1 12 12v24a12 12 0 0 1-12 12H20A12 12 0 0 1 8 44V20A12 12 0 0 1 20 8z"
        fill="#7ee0c3"
        fill-opacity="0.14"
        stroke="#7ee0c3"
        stroke-width="3.6"
        stroke-linejoin="round"
      />
      <path
        d="M21 32h22M34 23l9 9-9 9"
        fill="none"
        stroke="#7ee0c3"
        stroke-width="4"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}

export type LogoSize = 'xs' | 'sm' | 'md' | 'lg';

export function LogoBox(props: { logo?: string; mark: string; color: string; title: string; size?: LogoSize }) {
  const size = props.size ?? 'md';
  const picture = logoPicture(props.logo);
  return (
    <span class={`logo-box ${size}`} title={props.title}>
      {picture ? (
        <img src={picture} alt="" draggable={false} />
      ) : (
        <span class="mark" style={{ color: props.color }}>
          {props.mark}
        </span>
      )}
    </span>
  );
}

export function SourceLogo({ source, size }: { source: string; size?: LogoSize }) {
  const e = sourceEntry(source);
  return <LogoBox logo={e.logo} mark={e.mark} color={e.color} title={e.name} size={size} />;
}

export interface LogoTarget {
  id?: string;
  logo?: string;
  mark: string;
  accent: string;
  name: string;
}

/** The export targets are drawn with icons, as everywhere else, not with text characters. */
const exportIcons: Record<string, typeof Copy> = { copy: Copy, file: FolderDown, blog: PenLine };

export function TargetLogo({ target, size }: { target: LogoTarget; size?: LogoSize }) {
  const Icon = target.id ? exportIcons[target.id] : undefined;
  if (Icon) {
    const px = size === 'xs' ? 12 : size === 'sm' ? 16 : size === 'lg' ? 26 : 20;
    return (
      <span class={`logo-box ${size ?? 'md'}`} title={target.name}>
        <Icon size={px} color={target.accent} aria-hidden="true" />
      </span>
    );
  }
  return <LogoBox logo={target.logo} mark={target.mark} color={target.accent} title={target.name} size={size} />;
}

// ---- a row that scrolls sideways

/**
 * A ref for a row that scrolls sideways (chips): the row is marked
 * `more-left` / `more-right` while some of it is hidden on that side, and
 * the style fades that edge, so that a cut row says it scrolls.
 */
export function useScrollHint<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const mark = () => {
      const max = el.scrollWidth - el.clientWidth;
      el.classList.toggle('more-left', el.scrollLeft > 1);
      el.classList.toggle('more-right', max - el.scrollLeft > 1);
    };
    mark();
    el.addEventListener('scroll', mark, { passive: true });
    window.addEventListener('resize', mark);
    const watcher = typeof ResizeObserver === 'function' ? new ResizeObserver(mark) : null;
    watcher?.observe(el);
    return () => {
      el.removeEventListener('scroll', mark);
      window.removeEventListener('resize', mark);
      watcher?.disconnect();
    };
  });
  return ref;
}

// ---- controls

export function ToggleSwitch(props: { on: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <button
      type="button"
      class={`toggle${props.on ? ' on' : ''}`}
      role="switch"
      aria-checked={props.on}
      aria-label={props.label}
      onClick={() => props.onChange(!props.on)}
    >
      <span class="knob" />
    </button>
  );
}

export function Meter({ pct, tone }: { pct: number; tone?: string }) {
  const mounted = useMounted();
  const width = mounted ? Math.min(100, Math.max(3, pct)) : 0;
  const fill = tone === 'rose' || tone === 'amber' || tone === 'muted' ? tone : 'mint';
  return (
    <div class="meter" role="meter" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
      <div class={`fill ${fill}`} style={{ width: `${width}%` }} />
    </div>
  );
}

export function EmptyState(props: { title: string; text: string; action?: ComponentChildren }) {
  return (
    <div class="empty">
      <LogoMark size={40} />
      <h3>{props.title}</h3>
      <p class="small">{props.text}</p>
      {props.action !== undefined && <div class="mt-16">{props.action}</div>}
    </div>
  );
}

export function Spinner() {
  return <span class="spin" aria-hidden="true" />;
}

// ---- text cut at a word

/** Whether an element's text runs out of its box, sideways or below. */
const overflows = (el: HTMLElement) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;

/**
 * A text shown whole when its box holds it, else up to its last word that
 * fits, with "…": never a piece of a word. It is fitted again whenever its
 * box changes width. The element carries the whole text (or `tip`) as its tooltip.
 */
export function WordClip(props: { text: string; class?: string; tag?: 'span' | 'h2'; tip?: string }) {
  const ref = useFitToBox<HTMLElement>((el) => {
    el.textContent = fitWords(props.text, (shown) => {
      el.textContent = shown;
      return !overflows(el);
    });
  }, [props.text]);
  const Tag = props.tag ?? 'span';
  return <Tag ref={ref as never} class={props.class} title={props.tip ?? props.text} />;
}

/**
 * A ref whose element `fit` shapes to its box: at once, whenever `deps`
 * change, and whenever the box (its parent) changes size.
 */
export function useFitToBox<T extends HTMLElement>(fit: (el: T) => void, deps: unknown[]) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const refit = () => fit(el);
    refit();
    const box = el.parentElement;
    const watcher = typeof ResizeObserver === 'function' && box ? new ResizeObserver(refit) : null;
    if (box) watcher?.observe(box);
    return () => watcher?.disconnect();
  }, deps);
  return ref;
}
