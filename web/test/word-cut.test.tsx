// @vitest-environment happy-dom
// Titles cut by the panel's width end at a whole word with "…", in the
// rows, the card and the Continue dialog; the title field shows it whole.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { buildLocalPack } from '../src/lib/builder';
import { HandoffPage } from '../src/pages/HandoffPage';
import { SessionCard, SessionRow } from '../src/pages/HomePage';
import { appStore as useAppStore } from '../src/state/appStore';
import { makeDefaultSettings } from '../src/state/settings';
import { cafeChat, NOW } from './fixtures';
import { summary } from './helpers';

const TITLE = 'Fix the login endpoint for the billing API and merge it';
const CHAR_PX = 7;

// A layout of fixed-width letters: each box holds `width` pixels a line.
function layout(width: number) {
  const proto = HTMLElement.prototype as unknown as Record<string, unknown>;
  const saved = ['scrollWidth', 'clientWidth'].map((k) => [k, Object.getOwnPropertyDescriptor(proto, k)] as const);
  Object.defineProperty(proto, 'scrollWidth', { configurable: true, get(this: HTMLElement) { return (this.textContent ?? '').length * CHAR_PX; } });
  Object.defineProperty(proto, 'clientWidth', { configurable: true, get() { return width; } });
  return () => {
    for (const [k, d] of saved) {
      if (d) Object.defineProperty(proto, k, d);
      else delete proto[k];
    }
  };
}

let restore = () => {};
beforeEach(() => {
  window.matchMedia = ((q: string) => ({ matches: q.includes('reduce'), media: q }) as MediaQueryList) as typeof window.matchMedia;
  useAppStore.setState({ settings: makeDefaultSettings(), sessions: [], limits: [], packs: [], targets: [], toasts: [] });
});
afterEach(() => {
  restore();
  cleanup();
});

describe('a title wider than its box', () => {
  it.each([
    ['a row of Recent chats', () => render(<SessionRow session={summary({ id: 'a', title: TITLE, updated: NOW })} now={NOW} />), '.t'],
    ['Home’s card', () => render(<SessionCard session={summary({ id: 'a', title: TITLE, updated: Date.now() })} />), 'h2'],
  ])('%s ends at a whole word with “…”, the whole title as its tooltip', (_, show, selector) => {
    restore = layout(20 * CHAR_PX);
    const { container } = show();
    const title = container.querySelector(selector)!;
    expect(title.textContent).toBe('Fix the login…');
    expect(title.getAttribute('title')).toBe(TITLE);
  });

  it('a title that fits is shown whole', () => {
    restore = layout(200 * CHAR_PX);
    const { container } = render(<SessionRow session={summary({ id: 'a', title: TITLE, updated: NOW })} now={NOW} />);
    expect(container.querySelector('.t')!.textContent).toBe(TITLE);
  });

  it('the Hand-off page’s title field wraps the whole title and keeps it on one line of text', () => {
    const pack = { ...buildLocalPack({ detail: cafeChat(), now: NOW }), title: TITLE };
    useAppStore.setState({ packs: [pack], currentPackId: pack.id });
    render(<HandoffPage />);
    const field = screen.getByLabelText('Handoff name') as HTMLTextAreaElement;
    // A field that wraps: the title is never cut by its width.
    expect(field.tagName).toBe('TEXTAREA');
    expect(field.value).toBe(TITLE);
    fireEvent.input(field, { target: { value: 'Two\nlines' } });
    expect(useAppStore.getState().current()!.title).toBe('Two lines');
  });
});
