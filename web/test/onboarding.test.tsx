// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { foundTools, notFoundTools } from '../src/lib/onboarding';
import { makeDefaultSettings } from '../src/state/settings';
import { Onboarding, stepLock } from '../src/pages/Onboarding';
import { deferred, Failure, makeStore, summary, withStore, type Reply } from './helpers';

describe('found tools', () => {
  it('counts chats per source, adds found sources with 0, most chats first', () => {
    const sessions = [
      summary({ id: '1', source: 'codex' }),
      summary({ id: '2', source: 'claude-code' }),
      summary({ id: '3', source: 'claude-code' }),
    ];
    const info = [
      { id: 'aider', name: 'Aider', found: true },
      { id: 'codex', name: 'Codex', found: false },
      { id: 'cursor', name: 'Cursor', found: false },
      { id: 'custom', name: 'Your folders', found: false },
      { id: 'pasted', name: 'Pasted', found: true },
    ];
    const found = foundTools(sessions, info);
    expect(found).toEqual([
      { id: 'claude-code', count: 2 },
      { id: 'codex', count: 1 },
      { id: 'aider', count: 0 },
      { id: 'pasted', count: 0 },
    ]);
    expect(notFoundTools(found, info).map((r) => r.name)).toEqual(['Cursor']);
  });
});

async function mount(replies: Record<string, Reply>, state: object = {}) {
  const { store: useAppStore, ...fake } = makeStore({ secret_has: false, ...replies });
  useAppStore.setState({ settings: makeDefaultSettings(), sessions: [], sourcesInfo: [], toasts: [], ...state });
  render(<Onboarding />, { wrapper: withStore(useAppStore) });
  return { fake, useAppStore };
}

beforeEach(() => {
  // The pause after a step change is tested on its own; the walks below press at once.
  stepLock.ms = 0;
});
afterEach(() => {
  cleanup();
  stepLock.ms = 500;
});

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));

describe('Onboarding', () => {
  it('a first run with nothing found walks to the end and finishes', async () => {
    const { fake, useAppStore } = await mount(
      { set_autostart: null, dock_set: { side: 'left', width: 440 } },
      { sourcesInfo: [{ id: 'codex', name: 'Codex', found: false }, { id: 'custom', name: 'Your folders', found: false }] },
    );
    click(/Let’s set it up/);
    expect(screen.getByText('Looking for your AI chats')).toBeTruthy();
    expect(screen.getByText('No chats yet — they show up as soon as you use an AI.')).toBeTruthy();
    expect(screen.getByText('Also ready for Codex — and any folder or chat export you add.')).toBeTruthy();
    expect(screen.queryByText('Your latest')).toBeNull();
    click(/Next/);
    click(/Left edge/);
    await waitFor(() => expect(fake.calls.find((c) => c.cmd === 'dock_set')?.args).toEqual({ side: 'left', width: 440 }));
    click(/Next/);
    fireEvent.click(screen.getByRole('switch', { name: 'Start when I log in' }));
    click(/Next/);
    await waitFor(() => expect(screen.getByText('Even smarter?')).toBeTruthy());
    expect(fake.calls.find((c) => c.cmd === 'set_autostart')?.args).toEqual({ enabled: false });
    click('Back');
    click(/Next/);
    await waitFor(() => expect(fake.names().filter((n) => n === 'set_autostart')).toHaveLength(2));
    // Without a provider chosen there is one way on, not two that do the same.
    expect(screen.queryByRole('button', { name: 'Skip' })).toBeNull();
    click(/Continue without/);
    expect(screen.queryByRole('button', { name: 'Show my latest chat’s handoff' })).toBeNull();
    click('Go to Zelto');
    await waitFor(() => expect(useAppStore.getState().settings.onboarded).toBe(true));
    expect(fake.names()).not.toContain('secret_set');
  });

  it('stores a key in the keyring and the provider in the settings', async () => {
    const { fake, useAppStore } = await mount({ secret_set: null, set_autostart: new Failure('no') }, {
      sessions: [summary({ id: 'one', title: 'Only chat' })],
    });
    click(/Let’s set it up/);
    expect(screen.getByText('Found 1 AI chat')).toBeTruthy();
    expect(screen.getByText('Only chat')).toBeTruthy();
    click(/Next/);
    click(/Next/);
    click(/Next/);
    await waitFor(() =>
      expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual([
        'Couldn’t turn on starting when you log in. You can try again in Settings.',
      ]),
    );
    click('Anthropic');
    expect(screen.getByText('Kept in the keyring. Zelto can use it but never shows it again.')).toBeTruthy();
    fireEvent.input(screen.getByLabelText('Your Anthropic key'), { target: { value: 'sk-ant-xyz' } });
    click(/Save and continue/);
    await waitFor(() => expect(screen.getByText('all set.')).toBeTruthy());
    expect(fake.calls.find((c) => c.cmd === 'secret_set')?.args).toEqual({ name: 'anthropic', value: 'sk-ant-xyz' });
    expect(useAppStore.getState().settings.ai.provider).toBe('anthropic');
    const savedSettings = fake.calls.filter((c) => c.cmd === 'store_save').map((c) => String(c.args?.text));
    expect(savedSettings.join('')).not.toContain('sk-ant-xyz');
  });

  it('Ollama asks for no key', async () => {
    const { fake, useAppStore } = await mount({ set_autostart: null });
    click(/Let’s set it up/);
    click(/Next/);
    click(/Next/);
    click(/Next/);
    await waitFor(() => expect(screen.getByText('Even smarter?')).toBeTruthy());
    click('Ollama (local)');
    expect(screen.queryByLabelText(/key/)).toBeNull();
    click(/Save and continue/);
    await waitFor(() => expect(useAppStore.getState().settings.ai.provider).toBe('ollama'));
    expect(fake.names()).not.toContain('secret_set');
  });

  it('a double press on Next moves one step, and the button waits while the autostart call is pending', async () => {
    const autostart = deferred();
    const { fake } = await mount({ set_autostart: () => autostart.promise });
    click(/Let’s set it up/);
    click(/Next/);
    click(/Next/);
    expect(screen.getByText('Ready, and light.')).toBeTruthy();
    const next = screen.getByRole('button', { name: /Next/ }) as HTMLButtonElement;
    fireEvent.click(next);
    fireEvent.click(next);
    await waitFor(() => expect(next.disabled).toBe(true));
    expect(next.getAttribute('aria-busy')).toBe('true');
    fireEvent.click(next);
    autostart.resolve(null);
    await waitFor(() => expect(screen.getByText('Even smarter?')).toBeTruthy());
    expect(screen.queryByText('all set.')).toBeNull();
    expect(fake.names().filter((n) => n === 'set_autostart')).toHaveLength(1);
  });

  it('the second press of a double click on Next does not skip the next step', async () => {
    stepLock.ms = 500;
    await mount({ set_autostart: null });
    const pause = () => act(() => new Promise((r) => setTimeout(r, 550)));
    await pause();
    click(/Let’s set it up/);
    await pause();
    click(/Next/);
    expect(screen.getByText('Where should the button sit?')).toBeTruthy();
    // The second press, a moment later, lands on the new step's Next: it is not taken.
    const next = screen.getByRole('button', { name: /Next/ }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    next.disabled = false; // as a press that arrives before the page has drawn the pause
    fireEvent.click(next);
    await act(() => Promise.resolve());
    expect(screen.getByText('Where should the button sit?')).toBeTruthy();
    await pause();
    expect((screen.getByRole('button', { name: /Next/ }) as HTMLButtonElement).disabled).toBe(false);
    click(/Next/);
    await waitFor(() => expect(screen.getByText('Ready, and light.')).toBeTruthy());
  });

  const NO_KEYRING = 'No keyring is running on this computer, so Zelto cannot keep an API key.';
  const toKeyStep = async () => {
    click(/Let’s set it up/);
    click(/Next/);
    click(/Next/);
    click(/Next/);
    await waitFor(() => expect(screen.getByText('Even smarter?')).toBeTruthy());
  };

  it('with no keyring, the key step says so and the end does not claim the provider is ready', async () => {
    const { fake, useAppStore } = await mount({ set_autostart: null, secret_has: new Failure(NO_KEYRING) });
    await useAppStore.getState().refreshKeys();
    await toKeyStep();
    click('OpenAI');
    expect(screen.getByText(NO_KEYRING)).toBeTruthy();
    expect(screen.queryByLabelText('Your OpenAI key')).toBeNull();
    click(/continue/);
    await waitFor(() => expect(screen.getByText('Go to Zelto')).toBeTruthy());
    expect(screen.queryByText('all set.')).toBeNull();
    expect(screen.getByText(/OpenAI is not ready: it needs an API key/)).toBeTruthy();
    expect(fake.names()).not.toContain('secret_set');
  });

  it.each([
    ['the keyring did not take the key', { secret_set: new Failure('Could not save to the keyring: the keyring did not answer within 60 seconds.') }, 'sk-one'],
    ['no key was typed', {}, ''],
  ])('when %s, the end does not claim the provider is ready', async (_what, replies, typed) => {
    await mount({ set_autostart: null, ...replies });
    await toKeyStep();
    click('OpenAI');
    fireEvent.input(screen.getByLabelText('Your OpenAI key'), { target: { value: typed } });
    click(/Save and continue/);
    await waitFor(() => expect(screen.getByText('Go to Zelto')).toBeTruthy());
    expect(screen.queryByText('all set.')).toBeNull();
    expect(screen.getByText(/OpenAI is not ready: it needs an API key/)).toBeTruthy();
  });

  it.each([
    ['Go to Zelto', false],
    ['Show my latest chat’s handoff', true],
  ])('“%s” keeps the screen for the same pause as a step change, so a double click opens nothing below it', async (label, shows) => {
    const { fake, useAppStore } = await mount({ set_autostart: null, session_load: { summary: summary({ id: 'one' }), events: [], artifacts: [] }, path_exists: false }, {
      sessions: [summary({ id: 'one', title: 'Only chat' })],
    });
    await toKeyStep();
    click(/Continue without/);
    await waitFor(() => expect(screen.getByText('all set.')).toBeTruthy());
    stepLock.ms = 500;
    const button = screen.getByRole('button', { name: label }) as HTMLButtonElement;
    fireEvent.click(button);
    await act(() => Promise.resolve());
    // The screen is still there to take the second press.
    expect(useAppStore.getState().settings.onboarded).toBe(false);
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    await act(() => new Promise((r) => setTimeout(r, 550)));
    await waitFor(() => expect(useAppStore.getState().settings.onboarded).toBe(true));
    await waitFor(() => expect(fake.names().filter((n) => n === 'session_load')).toHaveLength(shows ? 1 : 0));
  });

  it('a double press on “Save and continue” stores the key once while the keyring asks', async () => {
    const keyring = deferred();
    const { fake } = await mount({ set_autostart: null, secret_set: () => keyring.promise });
    click(/Let’s set it up/);
    click(/Next/);
    click(/Next/);
    click(/Next/);
    await waitFor(() => expect(screen.getByText('Even smarter?')).toBeTruthy());
    click('OpenAI');
    fireEvent.input(screen.getByLabelText('Your OpenAI key'), { target: { value: 'sk-one' } });
    click(/Save and continue/);
    click(/Save and continue/);
    await waitFor(() => expect((screen.getByRole('button', { name: /Save and continue/ }) as HTMLButtonElement).disabled).toBe(true));
    expect((screen.getByRole('button', { name: 'Skip' }) as HTMLButtonElement).disabled).toBe(true);
    keyring.resolve(null);
    await waitFor(() => expect(screen.getByText('all set.')).toBeTruthy());
    expect(fake.names().filter((n) => n === 'secret_set')).toHaveLength(1);
  });

  it('the welcome picture and the found rows use their own styles', async () => {
    await mount({}, { sessions: [summary({ id: 'a', source: 'codex' })], sourcesInfo: [{ id: 'aider', name: 'Aider', found: true }] });
    const picture = screen.getByRole('img', { name: 'One AI stops, Zelto packs the work, the next AI continues' });
    expect(picture.classList.contains('flow')).toBe(true);
    expect(picture.querySelectorAll(':scope > .station')).toHaveLength(3);
    expect(picture.querySelectorAll(':scope > .link')).toHaveLength(2);
    click(/Let’s set it up/);
    const rows = document.querySelectorAll('.found');
    expect([...rows].map((r) => r.querySelector('.count')?.textContent)).toEqual(['1 chat', 'installed']);
  });
});
