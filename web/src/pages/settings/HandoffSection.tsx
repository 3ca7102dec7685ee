// Settings: what the next AI gets: how much, saving automatically, and the one-tap target.

import { ToggleSwitch } from '../../components/shared';
import { findTarget } from '../../lib/targets';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row, Seg } from './parts';

const S = texts.settings;

export function HandoffSection() {
  const app = useAppStoreApi();
  const handoffSettings = useAppState((s) => s.settings.handoff);
  const favorite = useAppState((s) => s.settings.favorite);
  const customTargets = useAppState((s) => s.settings.customTargets);
  const a = app.getState;
  const handoff = (part: Partial<typeof handoffSettings>) =>
    void a().setSettings({ handoff: { ...a().settings.handoff, ...part } });

  return (
    <section class="card">
      <h3>{S.gets}</h3>
      <Row title={S.amount} line={handoffSettings.length === 'complete' ? S.amountComplete : S.amountLean}>
        <Seg
          value={handoffSettings.length}
          options={[
            ['lean', S.lean],
            ['complete', S.complete],
          ]}
          onPick={(length) => handoff({ length })}
        />
      </Row>
      <Row title={S.autoSave} line={S.autoSaveLine}>
        <ToggleSwitch on={handoffSettings.autoSave} label={S.autoSaveLabel} onChange={(on) => handoff({ autoSave: on })} />
      </Row>
      {favorite !== null && (
        <Row title={S.oneTap} line={S.oneTapLine(findTarget(favorite, customTargets)?.name ?? favorite)}>
          <button type="button" class="btn sm" onClick={() => void a().setSettings({ favorite: null })}>
            {S.forget}
          </button>
        </Row>
      )}
    </section>
  );
}
