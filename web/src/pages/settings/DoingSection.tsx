// Settings: what the user was doing: following apps and copied text, and the apps never followed.

import { useState } from 'preact/hooks';
import { ToggleSwitch } from '../../components/shared';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row } from './parts';

const S = texts.settings;

/** The excluded apps of the field's text. */
export function excludeList(text: string): string[] {
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export function DoingSection() {
  const app = useAppStoreApi();
  const watchSettings = useAppState((s) => s.settings.watch);
  const [exclude, setExclude] = useState(() => app.getState().settings.watch.exclude.join(', '));
  const a = app.getState;
  const watch = (part: Partial<typeof watchSettings>) => void a().setSettings({ watch: { ...a().settings.watch, ...part } });

  return (
    <section class="card">
      <h3>{S.doing}</h3>
      <Row title={S.follow} line={S.followLine}>
        <ToggleSwitch
          on={watchSettings.window && watchSettings.clipboard}
          label={S.followLabel}
          onChange={(on) => watch({ window: on, clipboard: on })}
        />
      </Row>
      <div class="field mt-8">
        <label for="never-apps">{S.never}</label>
        <input
          id="never-apps"
          class="input"
          placeholder={S.neverPlaceholder}
          value={exclude}
          onInput={(e) => setExclude(e.currentTarget.value)}
          onBlur={() => watch({ exclude: excludeList(exclude) })}
        />
      </div>
    </section>
  );
}
