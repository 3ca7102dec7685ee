// Settings: the panel's button: its screen edge, the panel's width and the edge tab.

import { ToggleSwitch } from '../../components/shared';
import { useAppState, useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';
import { Row, Seg } from './parts';

const S = texts.settings;

export function ButtonSection() {
  const app = useAppStoreApi();
  const dock = useAppState((s) => s.settings.dock);
  const edgeTab = useAppState((s) => s.settings.edgeTab);
  const a = app.getState;
  return (
    <section class="card">
      <h3>{S.button}</h3>
      <Row title={S.edge} line={S.edgeLine}>
        <Seg
          value={dock.side}
          options={[
            ['left', S.left],
            ['right', S.right],
          ]}
          onPick={(side) => void a().setDock({ side })}
        />
      </Row>
      <Row title={S.width} line={S.pixels(dock.width)}>
        <input
          type="range"
          min={380}
          max={600}
          step={10}
          style={{ width: '150px', accentColor: '#7ee0c3' }}
          aria-label={S.width}
          value={dock.width}
          onInput={(e) => void a().setSettings({ dock: { ...a().settings.dock, width: Number(e.currentTarget.value) } })}
          onPointerUp={() => void a().setDock({})}
        />
      </Row>
      <Row title={S.showButton} line={edgeTab ? S.showButtonOn : S.showButtonOff}>
        <ToggleSwitch on={edgeTab} label={S.showButtonLabel} onChange={(on) => void a().setSettings({ edgeTab: on })} />
      </Row>
    </section>
  );
}
