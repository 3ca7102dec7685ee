// Settings: being ready when a limit comes: the reminders, the warning level,
// starting at log-in, the desktop shortcut and the hot keys.

import { useEffect, useState } from 'preact/hooks';
import type { ShellInfo } from '../../api/types';
import { ToggleSwitch } from '../../components/shared';
import { quietly } from '../../lib/failure';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row } from './parts';

const S = texts.settings;

export function ReadySection() {
  const app = useAppStoreApi();
  const alertSettings = useAppState((s) => s.settings.alerts);
  const [shell, setShell] = useState<ShellInfo | null>(null);
  const [autostart, setAutostartOn] = useState(false);
  const [shortcut, setShortcut] = useState(false);
  const a = app.getState;

  useEffect(() => {
    const { backend } = app.outside;
    void quietly(backend.shell(), 'fallback').then((v) => v !== undefined && setShell(v ?? null));
    void quietly(backend.autostart(), 'fallback').then((v) => v !== undefined && setAutostartOn(v === true));
    void quietly(backend.shortcutExists(), 'fallback').then((v) => v !== undefined && setShortcut(v === true));
  }, []);

  const alerts = (part: Partial<typeof alertSettings>) => void a().setSettings({ alerts: { ...a().settings.alerts, ...part } });

  return (
    <section class="card">
      <h3>{S.ready}</h3>
      <Row title={S.resetReminder} line={S.resetReminderLine}>
        <ToggleSwitch
          on={alertSettings.resetReminder}
          label={S.resetReminderLabel}
          onChange={(on) => alerts({ resetReminder: on })}
        />
      </Row>
      <Row title={S.warnAt(alertSettings.contextPct)}>
        <input
          type="range"
          min={50}
          max={95}
          step={5}
          style={{ width: '130px', accentColor: '#7ee0c3' }}
          aria-label={S.warningLevel}
          value={alertSettings.contextPct}
          onInput={(e) => alerts({ contextPct: Number(e.currentTarget.value) })}
        />
      </Row>
      <Row title={S.autostart} line={S.autostartLine}>
        <ToggleSwitch
          on={autostart}
          label={S.autostart}
          onChange={async (on) => {
            try {
              await app.outside.backend.setAutostart(on);
              const now = await quietly(app.outside.backend.autostart(), 'fallback');
              setAutostartOn((now === undefined ? on : now) === true);
            } catch (e) {
              a().reportFailure(e);
            }
          }}
        />
      </Row>
      <Row title={S.shortcut} line={shortcut ? S.shortcutThere : S.shortcutMissing}>
        <button
          type="button"
          class="btn sm"
          disabled={shortcut}
          onClick={async () => {
            try {
              await app.outside.backend.shortcut();
              setShortcut(true);
            } catch (e) {
              a().reportFailure(e);
            }
          }}
        >
          {shortcut ? S.done : S.create}
        </button>
      </Row>
      {(shell?.hotkeys ?? []).map((h) => (
        <Row
          key={h.action}
          title={S.hotkeyNames[h.action] ?? S.hotkeyOther}
          line={h.ok ? undefined : S.keysTaken}
          lineClass="rose"
        >
          <span class="kbd">{h.keys}</span>
        </Row>
      ))}
      <Row title={S.searchEverything}>
        <span class="kbd">Ctrl+K</span>
      </Row>
    </section>
  );
}
