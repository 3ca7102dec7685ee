// Settings: about: where Zelto keeps its data, running setup again, quitting.

import { Folder, Power } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import type { DataPaths } from '../../api/types';
import { folderNotShown, quietly } from '../../lib/failure';
import { useAppStoreApi } from '../../state/context';
import { texts } from '../../texts';

const S = texts.settings;

/** A path that may break after each slash, and inside a name only when the name alone is wider than the line. */
function breakAfterSlashes(path: string) {
  const parts = path.split('/');
  return parts.map((part, i) => (i < parts.length - 1 ? [part, '/', <wbr key={i} />] : part));
}

export function AboutSection() {
  const app = useAppStoreApi();
  const [paths, setPaths] = useState<DataPaths | null>(null);
  const a = app.getState;

  useEffect(() => {
    void quietly(app.outside.backend.paths(), 'fallback').then((v) => v !== undefined && setPaths(v ?? null));
  }, []);

  return (
    <section class="card">
      <h3>{S.about}</h3>
      <p class="small mt-8">
        {S.yourData}
        <span class="mono selectable data-path">{breakAfterSlashes(paths?.data ?? '')}</span>
      </p>
      <div class="row wrap mt-12">
        <button
          type="button"
          class="btn sm"
          disabled={!paths}
          onClick={() =>
            paths && void app.outside.backend.openFolder(paths.data).catch((e) => a().reportFailure(e, folderNotShown(paths.data)))
          }
        >
          <Folder size={15} aria-hidden="true" /> {S.openData}
        </button>
        <button type="button" class="btn sm" onClick={() => void a().setSettings({ onboarded: false })}>
          {S.setupAgain}
        </button>
        {app.outside.insideShell && (
          <button type="button" class="btn sm danger" onClick={() => void quietly(app.outside.backend.quit(), 'visible')}>
            <Power size={15} aria-hidden="true" /> {S.quit}
          </button>
        )}
      </div>
    </section>
  );
}
