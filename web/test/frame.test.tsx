// @vitest-environment happy-dom
// The panel frame inside the program: toasts, keys and the top bar's menu.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => {
  const calls: string[] = [];
  const b = {
    calls,
    invoke: async (cmd: string) => {
      calls.push(cmd);
      if (cmd === 'store_load') return null;
      if (cmd === 'dock_state') return { side: 'right', width: 440 };
      if (cmd === 'take_pending') return { action: null, shots: [] };
      if (cmd === 'attention_state') return { level: 'none' };
      if (cmd === 'autosave_status' ) return {};
      if (cmd.endsWith('_list') || cmd === 'usage_limits' || cmd === 'activity_recent' || cmd === 'sources_info' || cmd === 'targets_detect') return [];
      return null;
    },
    listen: () => () => undefined,
    openDialog: async () => null,
    openUrl: async () => undefined,
    shotUrl: (p: string) => p,
  };
  (window as unknown as { __ZELTO__: unknown }).__ZELTO__ = b;
  return b;
});

import { PanelApp } from '../src/frame/PanelApp';
import { appStore as useAppStore } from '../src/state/appStore';
import { makeDefaultSettings } from '../src/state/settings';

const onboarded = () => ({ ...makeDefaultSettings(), onboarded: true });

beforeAll(async () => {
  render(<PanelApp />);
  await waitFor(() => expect(useAppStore.getState().ready).toBe(true));
  useAppStore.setState({ settings: onboarded() });
  cleanup();
});

afterEach(() => {
  cleanup();
  bridge.calls.length = 0;
  useAppStore.setState({ paletteOpen: false, continueOpen: false, pasteOpen: false, importChoices: null, toasts: [], page: 'home', ready: true, settings: onboarded() });
});

const escape = (target: Element | Document | Window = document.body) => fireEvent.keyDown(target, { key: 'Escape' });

describe('toasts', () => {
  it('shows at most four, oldest on top', async () => {
    render(<PanelApp />);
    for (const n of [1, 2, 3, 4, 5]) useAppStore.getState().toast(n === 5 ? 'err' : 'info', `Toast ${n}`);
    await waitFor(() => expect(document.querySelectorAll('.toast')).toHaveLength(4));
    expect([...document.querySelectorAll('.toast')].map((t) => t.textContent)).toEqual(['Toast 2', 'Toast 3', 'Toast 4', 'Toast 5']);
    expect(document.querySelector('.toast.err svg')).not.toBeNull();
  });

  it('renders texts as text, never as markup', async () => {
    render(<PanelApp />);
    useAppStore.getState().toast('warn', '“<img src=x onerror=alert(1)>” is 90% full.');
    await screen.findByText('“<img src=x onerror=alert(1)>” is 90% full.');
    expect(document.querySelector('.toasts img')).toBeNull();
  });
});

describe('Escape', () => {
  it('closes the palette, then the dialogs, then hides the panel', async () => {
    render(<PanelApp />);
    useAppStore.setState({ paletteOpen: true, continueOpen: true, pasteOpen: true });
    escape();
    expect(useAppStore.getState()).toMatchObject({ paletteOpen: false, continueOpen: true, pasteOpen: true });
    escape();
    expect(useAppStore.getState()).toMatchObject({ continueOpen: false, pasteOpen: false, importChoices: null });
    expect(bridge.calls).not.toContain('panel_hide');
    escape();
    expect(bridge.calls).toEqual(['panel_hide']);
  });

  it('does nothing while typing in a field with no overlay open', () => {
    render(
      <>
        <PanelApp />
        <input data-testid="field" />
        <textarea data-testid="area" />
      </>,
    );
    escape(screen.getByTestId('field'));
    escape(screen.getByTestId('area'));
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ['before start-up has finished', { ready: false }],
    ['while the setup screen is shown', { settings: makeDefaultSettings() }],
  ])('does nothing %s', (_name, state) => {
    render(<PanelApp />);
    useAppStore.setState(state);
    escape();
    expect(bridge.calls).toEqual([]);
  });

  it('Ctrl+K opens and closes the palette, also in a field', () => {
    render(
      <>
        <PanelApp />
        <input data-testid="field" />
      </>,
    );
    fireEvent.keyDown(screen.getByTestId('field'), { key: 'k', ctrlKey: true });
    expect(useAppStore.getState().paletteOpen).toBe(true);
    fireEvent.keyDown(document.body, { key: 'K', metaKey: true });
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });
});

describe('the top bar’s menu', () => {
  it('goes to a page and closes', async () => {
    render(<PanelApp />);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    const entries = screen.getAllByRole('menuitem').map((e) => e.textContent);
    expect(entries).toEqual(['Activity', 'Projects', 'Settings', 'Quit Zelto']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Settings' }));
    expect(useAppStore.getState().page).toBe('settings');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('button', { name: 'More' }).className).toContain('on');
  });

  it('closes when the layer under it is clicked', () => {
    render(<PanelApp />);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByTestId('menu-catcher'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(useAppStore.getState().page).toBe('home');
  });

  it('quits the program without waiting', () => {
    render(<PanelApp />);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Quit Zelto' }));
    expect(bridge.calls).toEqual(['quit_app']);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('the close button hides the panel', () => {
    render(<PanelApp />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(bridge.calls).toEqual(['panel_hide']);
  });
});

describe('the Hand-off page’s bottom bar', () => {
  it('stands under the scrolling page, not stuck inside it', async () => {
    const { buildLocalPack } = await import('../src/lib/builder');
    const { cafeChat } = await import('./fixtures');
    const pack = buildLocalPack({ detail: cafeChat(), now: Date.now() });
    render(<PanelApp />);
    useAppStore.setState({ settings: onboarded(), packs: [pack], currentPackId: pack.id, page: 'handoff' });
    const button = await screen.findByRole('button', { name: /Continue in another AI/ });
    const bar = button.closest('.bottom-bar') as HTMLElement;
    expect(bar).toBeTruthy();
    expect(bar.closest('.scroll')).toBeNull();
    expect(bar.parentElement?.classList.contains('bar-slot')).toBe(true);
    expect(getComputedStyle(bar).position).not.toBe('sticky');
    // Leaving the page takes the bar with it.
    useAppStore.setState({ page: 'home' });
    await waitFor(() => expect(document.querySelector('.bottom-bar')).toBeNull());
  });
});
