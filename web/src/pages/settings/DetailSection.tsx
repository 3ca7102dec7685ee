// Settings: how much the panel shows (simple or advanced).

import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row, Seg } from './parts';

const S = texts.settings;

export function DetailSection() {
  const app = useAppStoreApi();
  const detail = useAppState((s) => s.settings.detail);
  const a = app.getState;
  return (
    <section class="card">
      <Row title={S.howMuch} line={detail === 'advanced' ? S.howMuchAdvanced : S.howMuchSimple}>
        <Seg
          value={detail}
          options={[
            ['simple', S.simple],
            ['advanced', S.advanced],
          ]}
          onPick={(picked) => void a().setSettings({ detail: picked })}
        />
      </Row>
    </section>
  );
}
