// Settings: the AI provider that polishes a handoff, its key, server address and model.

import { Key } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { Spinner, ToggleSwitch } from '../../components/shared';
import { findProvider, NO_PROVIDER, providers } from '../../lib/providers';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';

const S = texts.settings;

export function AiSection() {
  const app = useAppStoreApi();
  const ai = useAppState((s) => s.settings.ai);
  const detail = useAppState((s) => s.settings.detail);
  const keys = useAppState((s) => s.keys);
  const keysUnanswered = useAppState((s) => s.keysUnanswered);
  const keyringMissing = useAppState((s) => s.keyringMissing);
  const [key, setKey] = useState('');
  const [models, setModels] = useState<string[]>([]);
  const [running, setRunning] = useState<string | null>(null);
  const a = app.getState;
  const provider = findProvider(ai.provider) ?? providers[0];
  const server = provider.server ? ai.baseUrls[provider.id] ?? '' : undefined;
  const model = ai.models[provider.id] ?? '';

  const runner = async (name: string, work: () => Promise<void>) => {
    setRunning(name);
    try {
      await work();
    } catch (e) {
      a().reportFailure(e);
    } finally {
      setRunning(null);
    }
  };
  const write = (part: Partial<typeof ai>) => void a().setSettings({ ai: { ...a().settings.ai, ...part } });

  return (
    <section class="card">
      <h3>{S.aiTitle}</h3>
      <p class="sub">{S.aiLine}</p>
      <div class="providers mt-12">
        {providers.map((p) => {
          // A provider that works without a key never asks for one.
          const keyWord = keys[p.id]
            ? S.keySavedWord
            : keysUnanswered[p.id]
              ? S.keyringSilentWord
              : p.keyOptional
                ? S.keyOptionalWord
                : keyringMissing
                  ? S.noKeyringWord
                  : S.addKeyWord;
          const word = p.id === NO_PROVIDER ? S.builtIn : p.key ? keyWord : S.noKeyNeeded;
          const good = p.id !== NO_PROVIDER && (!p.key || p.keyOptional || keys[p.id]);
          return (
            <button
              key={p.id}
              type="button"
              class={p.id === provider.id ? 'on' : ''}
              aria-pressed={p.id === provider.id}
              onClick={() => {
                write({ provider: p.id });
                setModels([]);
              }}
            >
              {p.name}
              <small class={good ? 'ok' : ''}>{word}</small>
            </button>
          );
        })}
      </div>
      <p class="sub mt-8">{provider.hint}</p>
      {provider.id !== NO_PROVIDER && (
        <div class="col mt-12">
          {provider.key && !provider.keyOptional && keyringMissing && (
            <div class="field">
              <span class="label">{S.key}</span>
              <p class="sub">{S.noKeyring}</p>
            </div>
          )}
          {provider.key && !keyringMissing && (
            <div class="field">
              <label for="ai-key">{S.key}</label>
              <div class="row">
                <input
                  id="ai-key"
                  class="input grow"
                  type="password"
                  autocomplete="off"
                  placeholder={keys[provider.id] ? S.keyPlaceholderSaved : S.keyPlaceholder}
                  value={key}
                  readOnly={running === 'save'}
                  onInput={(e) => setKey(e.currentTarget.value)}
                />
                <button
                  type="button"
                  class="btn sm"
                  disabled={key.trim() === '' || running !== null}
                  aria-busy={running === 'save'}
                  onClick={() =>
                    void runner('save', async () => {
                      // The key stays in its field until the keyring has
                      // taken it: one that does not answer (or refuses)
                      // leaves it there to save again.
                      await app.outside.backend.keySet(provider.id, key);
                      setKey('');
                      await a().refreshKeys();
                      a().toast('ok', S.keySaved);
                    })
                  }
                >
                  {running === 'save' ? <Spinner /> : <Key size={14} aria-hidden="true" />} {S.save}
                </button>
              </div>
              {keys[provider.id] && (
                <button
                  type="button"
                  class="link-btn rose"
                  disabled={running !== null}
                  onClick={() =>
                    void runner('remove', async () => {
                      await app.outside.backend.keyDelete(provider.id);
                      await a().refreshKeys();
                    })
                  }
                >
                  {S.removeKey}
                </button>
              )}
            </div>
          )}
          {provider.server && (
            <div class="field">
              <label for="ai-server">{S.serverAddress}</label>
              <input
                id="ai-server"
                class="input mono"
                placeholder={provider.server.placeholder}
                value={server}
                onInput={(e) => write({ baseUrls: { ...a().settings.ai.baseUrls, [provider.id]: e.currentTarget.value } })}
              />
              {provider.sendsTo === 'own server' && <p class="sub">{S.sentToOwnServer}</p>}
            </div>
          )}
          <div class="field">
            <label for="ai-model">{S.model}</label>
            <div class="row">
              <input
                id="ai-model"
                class="input grow"
                list="zelto-models"
                placeholder={S.modelPlaceholder}
                value={model}
                onInput={(e) => write({ models: { ...a().settings.ai.models, [provider.id]: e.currentTarget.value.trim() } })}
              />
              <datalist id="zelto-models">
                {models.map((m) => (
                  <option key={m} value={m} />
                ))}
              </datalist>
              <button
                type="button"
                class="btn sm"
                disabled={running !== null}
                onClick={() =>
                  void runner('models', async () => {
                    const list = (await app.outside.backend.aiModels(provider.id, server)) ?? [];
                    setModels(list);
                    a().toast('info', S.modelsAvailable(list.length));
                  })
                }
              >
                {running === 'models' ? <Spinner /> : S.showList}
              </button>
            </div>
          </div>
          <div class="row between">
            <button
              type="button"
              class="btn sm soft"
              disabled={running !== null || model === ''}
              onClick={() =>
                void runner('test', async () => {
                  await app.outside.backend.aiTest(provider.id, model, server);
                  a().toast('ok', S.connected);
                })
              }
            >
              {running === 'test' && <Spinner />} {S.testIt}
            </button>
            {detail === 'advanced' && (
              <div class="row">
                <span class="small">{S.polishEvery}</span>
                <ToggleSwitch on={ai.auto} label={S.polishEveryLabel} onChange={(on) => write({ auto: on })} />
              </div>
            )}
          </div>
          {provider.sendsTo !== 'this PC' && !(provider.sendsTo === 'own server' && provider.server) && (
            <p class="sub">{provider.sendsTo === 'own server' ? S.sentToOwnServer : S.sentTo(provider.name)}</p>
          )}
        </div>
      )}
    </section>
  );
}
