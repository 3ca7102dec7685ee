// Settings, advanced: the handoff folder inside a project, sending screenshots, pasting for the user.

import { ToggleSwitch } from '../../components/shared';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row } from './parts';

const S = texts.settings;

/** The hand-off folder name with everything but letters, digits, "_", "." and "-" removed. */
export function cleanDir(text: string): string {
  const kept = text.replace(/[^A-Za-z0-9_.-]/g, '');
  return kept === '' ? '.zelto' : kept;
}

export function FilesSection() {
  const app = useAppStoreApi();
  const handoffSettings = useAppState((s) => s.settings.handoff);
  const a = app.getState;
  const handoff = (part: Partial<typeof handoffSettings>) =>
    void a().setSettings({ handoff: { ...a().settings.handoff, ...part } });

  return (
    <section class="card">
      <h3>{S.files}</h3>
      <div class="field mt-8">
        <label for="handoff-dir">{S.folderInside}</label>
        <input
          id="handoff-dir"
          class="input mono"
          value={handoffSettings.dir}
          onInput={(e) => {
            const dir = cleanDir(e.currentTarget.value);
            e.currentTarget.value = dir;
            handoff({ dir });
          }}
        />
        <span class="hint">{S.folderHint}</span>
      </div>
      <Row title={S.sendShots}>
        <ToggleSwitch on={handoffSettings.includeShots} label={S.sendShots} onChange={(on) => handoff({ includeShots: on })} />
      </Row>
      <Row title={S.pasteForMe} line={S.pasteForMeLine(handoffSettings.pasteDelay / 1000)}>
        <ToggleSwitch on={handoffSettings.autoPaste} label={S.pasteForMe} onChange={(on) => handoff({ autoPaste: on })} />
      </Row>
    </section>
  );
}
