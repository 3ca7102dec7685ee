// Settings: the user's own targets (a web chat, an app or a command-line agent).

import { AppWindow, Globe, Plus, Terminal, Trash2 } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { TargetLogo } from '../../components/shared';
import { quietly } from '../../lib/failure';
import { newId } from '../../lib/pack';
import { customTarget, targetCatalogue } from '../../lib/targets';
import { useAppState, useAppStoreApi } from '../../state/context';
import type { CustomTarget } from '../../state/settings';
import { texts } from '../../texts';

const S = texts.settings;
export const customTargetKinds = ['chat', 'app', 'cli'] as const;
const kindIcons = { chat: Globe, app: AppWindow, cli: Terminal };

/** Whether an own target's value is acceptable for its kind. */
export function validTarget(kind: CustomTarget['kind'], name: string, value: string): boolean {
  const v = value.trim();
  if (name.trim() === '') return false;
  if (kind === 'chat') return /^https?:\/\/\S+\.\S+/.test(v);
  return v.length > 1;
}

export function CustomTargetsSection() {
  const app = useAppStoreApi();
  const own = useAppState((s) => s.settings.customTargets);
  const [kind, setKind] = useState<CustomTarget['kind']>('chat');
  const [name, setName] = useState('');
  const [value, setValue] = useState('');
  const a = app.getState;
  const K = S.kinds[kind];
  const ok = validTarget(kind, name, value);
  const known = targetCatalogue.filter((t) => t.kind !== 'export').length;

  const add = () => {
    if (!ok) return;
    const entry: CustomTarget = { id: newId('own'), name: name.trim(), kind, value: value.trim() };
    void a().setSettings({ customTargets: [...a().settings.customTargets, entry] });
    setName('');
    setValue('');
    a().toast('ok', S.added(entry.name));
  };
  const remove = (id: string) => {
    const st = a().settings;
    void a().setSettings({
      customTargets: st.customTargets.filter((t) => t.id !== id),
      ...(st.favorite === id ? { favorite: null } : {}),
    });
  };

  return (
    <section class="card own-ai" id="own-ai">
      <h3>{S.ownTitle}</h3>
      <p class="sub">{S.ownLine(known)}</p>
      {own.map((t) => (
        <div class="set-row" key={t.id}>
          <TargetLogo target={customTarget(t)} size="sm" />
          <div class="col grow">
            <span class="t">{t.name}</span>
            <span class="d mono ellipsis" title={t.value}>
              {t.value}
            </span>
          </div>
          <span class="tag">{S.kinds[t.kind].tab}</span>
          <button type="button" class="icon-btn" title={S.remove} aria-label={S.remove} onClick={() => remove(t.id)}>
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      ))}
      <div class="col mt-12">
        <div class="seg" role="group" aria-label={S.kind}>
          {customTargetKinds.map((k) => {
            const Icon = kindIcons[k];
            return (
              <button key={k} type="button" class={k === kind ? 'on' : ''} aria-pressed={k === kind} onClick={() => setKind(k)}>
                <Icon size={13} aria-hidden="true" /> {S.kinds[k].tab}
              </button>
            );
          })}
        </div>
        <div class="field">
          <label for="own-name">{S.name}</label>
          <input id="own-name" class="input" placeholder={K.name} value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </div>
        <div class="field">
          <label for="own-value">{K.label}</label>
          <div class="row">
            <input
              id="own-value"
              class={`input grow${kind === 'chat' ? '' : ' mono'}`}
              placeholder={K.placeholder}
              value={value}
              onInput={(e) => setValue(e.currentTarget.value)}
              onKeyDown={(e) => e.key === 'Enter' && add()}
            />
            {kind === 'app' && (
              <button
                type="button"
                class="btn sm"
                onClick={async () => {
                  const path = await quietly(app.outside.pickAppFile(), 'fallback');
                  if (path) setValue(path);
                }}
              >
                {S.browse}
              </button>
            )}
          </div>
          <span class="hint">{K.help}</span>
        </div>
        <button type="button" class="btn primary sm" disabled={!ok} onClick={add}>
          <Plus size={15} aria-hidden="true" /> {S.add}
        </button>
      </div>
    </section>
  );
}
