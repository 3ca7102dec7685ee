// @vitest-environment happy-dom
// The access layer inside the program, with the shell's page bridge present.
import { describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => {
  const b = {
    invoke: vi.fn(async (_cmd: string, _args?: Record<string, unknown>): Promise<unknown> => 'reply'),
    listen: vi.fn((_event: string, _handler: (p: unknown) => void) => unsubscribe),
    openDialog: vi.fn(async (_opts: unknown): Promise<unknown> => '/chosen'),
    openUrl: vi.fn(async (_url: string) => undefined),
    shotUrl: vi.fn((path: string) => `zelto-shot://localhost/${encodeURIComponent(path)}`),
  };
  const unsubscribe = vi.fn();
  (window as unknown as { __ZELTO__: unknown }).__ZELTO__ = b;
  return Object.assign(b, { unsubscribe });
});

import {
  backend,
  callBackend,
  insideShell,
  onBackendEvent,
  openExternal,
  pickAppFile,
  pickChatFile,
  pickProjectFolder,
  shotUrl,
  withoutBackend,
} from '../src/api/backend';

describe('inside the shell', () => {
  it('knows it', () => {
    expect(insideShell).toBe(true);
    expect(withoutBackend).toBe(false);
  });

  it('sends commands over the bridge with an empty object when there are no arguments', async () => {
    expect(await callBackend('sessions_list')).toBe('reply');
    expect(bridge.invoke).toHaveBeenLastCalledWith('sessions_list', {});
    await backend.session('codex|/x');
    expect(bridge.invoke).toHaveBeenLastCalledWith('session_load', { id: 'codex|/x', withImages: true });
  });

  it('rejects with the back end’s sentence', async () => {
    bridge.invoke.mockRejectedValueOnce('Pick a project folder first.');
    await expect(backend.launchCli('codex', '', 'go')).rejects.toBe('Pick a project folder first.');
  });

  it('subscribes through the bridge and unsubscribes at once', () => {
    const handler = () => undefined;
    const stop = onBackendEvent('sessions-changed', handler);
    expect(bridge.listen).toHaveBeenLastCalledWith('sessions-changed', handler);
    stop();
    expect(bridge.unsubscribe).toHaveBeenCalledTimes(1);
  });

  it('turns file paths into screenshot addresses, but not data addresses', () => {
    expect(shotUrl('/home/u/.local/share/com.zelto.app/shots/a b.png')).toBe(
      'zelto-shot://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcom.zelto.app%2Fshots%2Fa%20b.png',
    );
    expect(shotUrl('data:image/png;base64,AAAA')).toBe('data:image/png;base64,AAAA');
  });

  it('opens addresses with the system’s handler', async () => {
    await openExternal('https://example.org/');
    expect(bridge.openUrl).toHaveBeenCalledWith('https://example.org/');
  });

  it('asks the dialogs with their titles and filters', async () => {
    expect(await pickProjectFolder()).toBe('/chosen');
    expect(bridge.openDialog).toHaveBeenLastCalledWith({ directory: true, title: 'Choose the project folder' });
    await pickChatFile();
    expect(bridge.openDialog).toHaveBeenLastCalledWith({
      title: 'Import a chat',
      filters: [{ name: 'Chats', extensions: ['json', 'jsonl', 'md', 'txt', 'log', 'markdown'] }],
    });
    await pickAppFile();
    expect(bridge.openDialog).toHaveBeenLastCalledWith({ title: 'Choose the app' });
  });

  it.each([[null], [['/a', '/b']], [42]])('a dialog answering %j counts as cancelled', async (answer) => {
    bridge.openDialog.mockResolvedValueOnce(answer);
    expect(await pickProjectFolder()).toBeNull();
  });
});
