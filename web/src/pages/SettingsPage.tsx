// The Settings page: every choice, written the moment it changes. Each
// section is a component of its own in `settings/`.

import { useAppState } from '../state/context';
import { texts } from '../texts';
import { AboutSection } from './settings/AboutSection';
import { AiSection } from './settings/AiSection';
import { ButtonSection } from './settings/ButtonSection';
import { CustomTargetsSection } from './settings/CustomTargetsSection';
import { DetailSection } from './settings/DetailSection';
import { DoingSection } from './settings/DoingSection';
import { FilesSection } from './settings/FilesSection';
import { HandoffSection } from './settings/HandoffSection';
import { ReadySection } from './settings/ReadySection';
import { SourcesSection } from './settings/SourcesSection';

const S = texts.settings;

export function SettingsPage() {
  const advanced = useAppState((s) => s.settings.detail === 'advanced');
  return (
    <div class="page settings">
      <header class="page-head">
        <h1>{S.title}</h1>
        <p class="muted small">{S.lead}</p>
      </header>
      <DetailSection />
      <SourcesSection />
      <CustomTargetsSection />
      <AiSection />
      <ButtonSection />
      <ReadySection />
      <DoingSection />
      <HandoffSection />
      {advanced && <FilesSection />}
      <AboutSection />
    </div>
  );
}
