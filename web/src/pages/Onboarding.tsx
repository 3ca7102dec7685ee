// The first-run setup screen: what Zelto does, what it found, where its
// button sits, starting at log-in, and an optional AI provider.

import { ArrowLeft, ArrowRight, Keyboard, PanelRight, Power, ShieldCheck } from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { LogoBox, LogoMark, SourceLogo, Spinner, ToggleSwitch } from '../components/shared';
import { folderName, sessionSourceName, sessionStatus } from '../lib/format';
import { foundTools, notFoundTools } from '../lib/onboarding';
import { sourceEntry } from '../lib/pack';
import { setupProviders } from '../lib/providers';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';

const O = texts.onboarding;

const LAST = 5;

/** How long the buttons wait after a step change: longer than a double click's second press. */
export const stepLock = { ms: 500 };

export function Onboarding() {
  const app = useAppStoreApi();
  const sessions = useAppState((s) => s.sessions);
  const info = useAppState((s) => s.sourcesInfo);
  const side = useAppState((s) => s.settings.dock.side);
  const [step, setStep] = useState(0);
  const [autostart, setAutostart] = useState(true);
  const [provider, setProvider] = useState<string | null>(null);
  const [key, setKey] = useState('');
  const keyringMissing = useAppState((s) => s.keyringMissing);
  // Whether the key step left the chosen provider able to work: it needs no
  // key, or its key is in the keyring. The last step claims no more.
  const [providerReady, setProviderReady] = useState(true);
  // While a step's call is pending (the keyring may be showing its own
  // prompt) the buttons wait, so that a second press cannot skip a step.
  const [busy, setBusy] = useState(false);
  const pending = useRef(false);
  // For a moment after each step change the buttons take no press: the
  // second click of a double click must not land on the next step's button.
  const lockedUntil = useRef(0);
  const [locked, setLocked] = useState(false);
  // The lock starts with the step change itself, not when the new step is
  // drawn: a second press may come before the page has drawn anything.
  const changeStep = (to: number) => {
    const ms = stepLock.ms;
    if (ms > 0) {
      lockedUntil.current = Date.now() + ms;
      setLocked(true);
    }
    setStep(to);
  };
  useEffect(() => {
    if (!locked) return;
    const timer = setTimeout(() => setLocked(false), Math.max(0, lockedUntil.current - Date.now()));
    return () => clearTimeout(timer);
  }, [locked, step]);
  const isLocked = () => Date.now() < lockedUntil.current;
  const go = (to: number) => {
    if (!isLocked()) changeStep(to);
  };
  const a = app.getState;
  const found = useMemo(() => foundTools(sessions, info), [sessions, info]);
  const missing = useMemo(() => notFoundTools(found, info), [found, info]);
  const latest = sessions[0];
  const chosen = setupProviders.find((p) => p.id === provider) ?? null;

  // Leaving the screen takes the same pause as a step change: the screen
  // stays in place for it, so the second click of a double click lands on
  // it, not on whatever the page below has under the pointer.
  const leaving = useRef(false);
  const finish = async (show: boolean) => {
    if (isLocked() || leaving.current) return;
    leaving.current = true;
    const ms = stepLock.ms;
    if (ms > 0) {
      lockedUntil.current = Date.now() + ms;
      setLocked(true);
      await new Promise((done) => setTimeout(done, ms));
    }
    await a().setSettings({ onboarded: true });
    if (show && latest) await a().openSession(latest.id);
  };

  const next = async () => {
    if (pending.current || isLocked()) return;
    pending.current = true;
    setBusy(true);
    const from = step;
    try {
      if (from === 3) {
        try {
          await app.outside.backend.setAutostart(autostart);
        } catch {
          a().toast('warn', O.autostartFailed);
        }
      }
      if (from === 4 && chosen) {
        let saved = false;
        if (chosen.key && key.trim() !== '' && !keyringMissing) {
          try {
            await app.outside.backend.keySet(chosen.id, key);
            saved = true;
            await a().refreshKeys();
          } catch (e) {
            a().reportFailure(e);
          }
          setKey('');
        }
        setProviderReady(!chosen.key || saved || a().keys[chosen.id] === true);
        await a().setSettings({ ai: { ...a().settings.ai, provider: chosen.id } });
      }
    } finally {
      pending.current = false;
      setBusy(false);
    }
    // One step from the step the press was made on, however often it came.
    changeStep(Math.min(from + 1, LAST));
  };

  const nextButton = (label: string = O.next) => (
    <button type="button" class="btn primary lg block" disabled={busy || locked} aria-busy={busy} onClick={() => void next()}>
      {label} {busy ? <Spinner /> : <ArrowRight size={17} aria-hidden="true" />}
    </button>
  );

  let body;
  let foot;
  if (step === 0) {
    body = (
      <>
        <LogoMark size={52} />
        <h1>
          {O.welcome} <em>{O.welcomeEm}</em>
        </h1>
        <p class="lead">{O.welcomeLead}</p>
        <div class="flow mt-24" role="img" aria-label={O.pictureLabel}>
          <div class="station">
            <SourceLogo source="claude-code" size="lg" />
            <span>{O.stops}</span>
          </div>
          <span class="link" aria-hidden="true" />
          <div class="station">
            <span class="logo-box lg mintish">
              <LogoMark size={26} />
            </span>
            <span>{O.packs}</span>
          </div>
          <span class="link" aria-hidden="true" />
          <div class="station">
            <LogoBox logo="chatgpt" mark="Gp" color="#95e2b6" title="ChatGPT" size="lg" />
            <span>{O.picks}</span>
          </div>
        </div>
        <div class="option-card mt-24">
          <span class="ic">
            <ShieldCheck size={17} aria-hidden="true" />
          </span>
          <span class="small">{O.private}</span>
        </div>
      </>
    );
    foot = (
      <>
        <button type="button" class="btn primary lg block" disabled={locked} onClick={() => go(1)}>
          {O.setUp} <ArrowRight size={17} aria-hidden="true" />
        </button>
        <button type="button" class="link-btn muted mt-8" disabled={locked} onClick={() => void finish(false)}>
          {O.skipSetup}
        </button>
      </>
    );
  } else if (step === 1) {
    const status = latest ? sessionStatus(latest) : null;
    body = (
      <>
        <h1>{sessions.length === 0 ? O.looking : O.found(sessions.length)}</h1>
        <p class="lead">{O.foundLead}</p>
        <div class="mt-16">
          {found.length === 0 ? (
            <div class="row small muted">{O.noChatsYet}</div>
          ) : (
            found.map((f, i) => (
              <div key={f.id} class="found row" style={{ animationDelay: `${i * 90}ms` }}>
                <SourceLogo source={f.id} size="sm" />
                <span class="grow">{sourceEntry(f.id).name}</span>
                {f.count > 0 ? <span class="count">{O.chats(f.count)}</span> : <span class="count faint">{O.installed}</span>}
              </div>
            ))
          )}
        </div>
        {missing.length > 0 && <p class="small muted mt-12">{O.alsoReady(missing.map((m) => m.name))}</p>}
        {latest && status && (
          <div class="card mt-16">
            <span class="kicker">{O.latest}</span>
            <b class="clamp2">{latest.title}</b>
            <span class={`status ${status.tone} small`}>
              {status.text} · {sessionSourceName(latest)} · {folderName(latest.cwd)}
            </span>
          </div>
        )}
      </>
    );
    foot = nextButton();
  } else if (step === 2) {
    body = (
      <>
        <h1>{O.whereTitle}</h1>
        <p class="lead">{O.whereLead}</p>
        <div class="places mt-16">
          {(['left', 'right'] as const).map((s) => (
            <button key={s} type="button" class={s === side ? 'on' : ''} aria-pressed={s === side} onClick={() => void a().setDock({ side: s })}>
              <span class="screen" aria-hidden="true">
                <span class="bar" style={s === 'left' ? { left: '3px' } : { right: '3px' }} />
                <span class="pane" style={s === 'left' ? { left: '12px' } : { right: '12px' }} />
              </span>
              {s === 'left' ? O.leftEdge : O.rightEdge}
              {s === 'right' && <small class="mint">{O.recommended}</small>}
            </button>
          ))}
        </div>
      </>
    );
    foot = nextButton();
  } else if (step === 3) {
    body = (
      <>
        <h1>{O.readyTitle}</h1>
        <p class="lead">{O.readyLead}</p>
        <div class="col mt-16">
          <div class="option-card">
            <span class="ic">
              <Power size={17} aria-hidden="true" />
            </span>
            <div class="col grow">
              <b class="small">{O.autostart}</b>
              <span class="tiny muted">{O.autostartLine}</span>
            </div>
            <ToggleSwitch on={autostart} label={O.autostart} onChange={setAutostart} />
          </div>
          <div class="option-card">
            <span class="ic">
              <PanelRight size={17} aria-hidden="true" />
            </span>
            <div class="col grow">
              <b class="small">{O.dotTitle}</b>
              <span class="tiny muted">{O.dotLine}</span>
            </div>
          </div>
          <div class="option-card">
            <span class="ic">
              <Keyboard size={17} aria-hidden="true" />
            </span>
            <span class="tiny muted">
              <span class="kbd">Ctrl Alt Space</span> open · <span class="kbd">Ctrl Alt Z</span> continue ·{' '}
              <span class="kbd">Ctrl Alt S</span> screenshot · <span class="kbd">Ctrl K</span> search
            </span>
          </div>
        </div>
      </>
    );
    foot = nextButton();
  } else if (step === 4) {
    body = (
      <>
        <h1>{O.smarterTitle}</h1>
        <p class="lead">{O.smarterLead}</p>
        <div class="providers mt-16">
          {setupProviders.map((p) => (
            <button
              key={p.id}
              type="button"
              class={p.id === provider ? 'on' : ''}
              aria-pressed={p.id === provider}
              onClick={() => setProvider(p.id === provider ? null : p.id)}
            >
              {p.name}
            </button>
          ))}
        </div>
        {chosen?.key && keyringMissing && <p class="small muted mt-12">{texts.settings.noKeyring}</p>}
        {chosen?.key && !keyringMissing && (
          <div class="field mt-12">
            <label for="onb-key">{O.yourKey(chosen.name)}</label>
            <input
              id="onb-key"
              class="input"
              type="password"
              autocomplete="off"
              placeholder={O.pasteHere}
              value={key}
              onInput={(e) => setKey(e.currentTarget.value)}
            />
            <span class="hint">{O.keptIn}</span>
          </div>
        )}
        {chosen?.setupNote && <p class="small muted mt-12">{chosen.setupNote}</p>}
      </>
    );
    // Without a provider chosen, going on and skipping are one and the same.
    foot = (
      <div class="row">
        {chosen && (
          <button type="button" class="btn quiet lg" disabled={busy || locked} onClick={() => go(5)}>
            {O.skip}
          </button>
        )}
        <div class="grow">{nextButton(chosen ? O.saveContinue : O.continueWithout)}</div>
      </div>
    );
  } else {
    // A provider left without the key it needs is not claimed ready.
    const ready = !chosen || providerReady;
    body = (
      <>
        <LogoMark size={52} />
        <h1>
          {ready ? O.doneTitle : O.notReadyTitle} <em>{ready ? O.doneEm : O.notReadyEm}</em>
        </h1>
        {!ready && chosen && <p class="lead">{O.notReady(chosen.name, keyringMissing)}</p>}
        <p class="lead">
          {O.doneLead1}
          <b>{O.doneBold}</b>
          {O.doneLead2}
        </p>
      </>
    );
    foot = (
      <div class="col">
        {latest && (
          <button type="button" class="btn primary lg block" disabled={locked} onClick={() => void finish(true)}>
            {O.showLatest}
          </button>
        )}
        <button type="button" class="btn lg block" disabled={locked} onClick={() => void finish(false)}>
          {O.goToZelto}
        </button>
      </div>
    );
  }

  return (
    <div class="setup" role="dialog" aria-label={O.label}>
      <div class="glow" aria-hidden="true" />
      {step >= 1 && step <= 4 && (
        <button type="button" class="icon-btn" aria-label={O.back} disabled={busy || locked} onClick={() => go(step - 1)}>
          <ArrowLeft size={18} aria-hidden="true" />
        </button>
      )}
      {body}
      <div class="foot">
        <div class="dots mt-16" aria-hidden="true">
          {Array.from({ length: LAST + 1 }, (_, i) => (
            <span key={i} class={i === step ? 'on' : ''} />
          ))}
        </div>
        <div class={`mt-16${locked ? ' settling' : ''}`}>{foot}</div>
      </div>
    </div>
  );
}
