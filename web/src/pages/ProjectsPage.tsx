// The folders the user's AI chats worked in, plus the ones added by hand.

import { ChevronDown, ChevronRight, FolderOpen, FolderPlus, GitBranch, RotateCw, Trash2, TriangleAlert } from 'lucide-preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { folderNotShown, plainFailureText, quietly } from '../lib/failure';
import type { ProjectSnapshot } from '../api/types';
import { EmptyState, Spinner } from '../components/shared';
import { folderName, relativeTime } from '../lib/format';
import { autosaveRefusal, projectFolders, type ProjectFolder } from '../lib/projects';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';

const T = texts.projects;

function ProjectCard({ folder }: { folder: ProjectFolder }) {
  const app = useAppStoreApi();
  const [open, setOpen] = useState(false);
  const [snap, setSnap] = useState<ProjectSnapshot | null>(null);
  // The sentence of the last failed look, shown in the card until the next one.
  const [failed, setFailed] = useState<string | null>(null);
  const refused = useAppState((s) => autosaveRefusal(folder.path, s.sessions, s.autosaved));
  const a = app.getState;

  const look = () => {
    setFailed(null);
    app.outside.backend.snapshot(folder.path).then(
      (s) => s && setSnap(s),
      (e: unknown) => {
        setFailed(plainFailureText(e));
        a().reportFailure(e);
      },
    );
  };
  const toggle = () => {
    setOpen(!open);
    if (snap === null) look();
  };
  const meta = [T.chats(folder.sessions), ...(folder.last ? [relativeTime(folder.last)] : []), folder.path].join(' · ');
  const changes = snap?.git?.status ? snap.git.status.split('\n').filter((l) => l.trim() !== '').length : 0;

  return (
    <section class="card project">
      <div class="row">
        <div
          class="row grow project-head"
          role="button"
          tabIndex={0}
          aria-expanded={open}
          onClick={toggle}
          onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), toggle())}
        >
          <span class="tl-ic">{open ? <ChevronDown size={15} aria-hidden="true" /> : <ChevronRight size={15} aria-hidden="true" />}</span>
          <div class="col grow">
            <div class="row">
              <b class="ellipsis">{folderName(folder.path)}</b>
              {folder.mine && <span class="tag mint">{T.mine}</span>}
            </div>
            <span class="muted small ellipsis" title={folder.path}>
              {meta}
            </span>
          </div>
        </div>
        <button
          type="button"
          class="icon-btn"
          title={T.openFolder}
          aria-label={T.openFolder}
          onClick={() => void app.outside.backend.openFolder(folder.path).catch((e: unknown) => a().reportFailure(e, folderNotShown(folder.path)))}
        >
          <FolderOpen size={15} aria-hidden="true" />
        </button>
        {folder.mine && (
          <button
            type="button"
            class="icon-btn danger"
            title={T.remove}
            aria-label={T.remove}
            onClick={() => void a().setSettings({ projects: a().settings.projects.filter((p) => p !== folder.path) })}
          >
            <Trash2 size={15} aria-hidden="true" />
          </button>
        )}
      </div>
      {refused && <p class="note amber small mt-12" title={T.autoSaveRefused}>{refused}</p>}
      {open &&
        (snap === null ? (
          failed !== null ? (
            <div class="note rose row mt-12" role="alert">
              <TriangleAlert size={15} aria-hidden="true" />
              <span class="grow">{failed}</span>
              <button type="button" class="btn xs" onClick={look}>
                <RotateCw size={13} aria-hidden="true" /> {T.lookAgain}
              </button>
            </div>
          ) : (
            <div class="row mt-12 muted small">
              <Spinner /> {T.looking}
            </div>
          )
        ) : (
          <div class="col mt-12">
            <div class="row wrap">
              <span class="tag">{T.files(snap.files_total)}</span>
              {snap.git && (
                <span class="tag violet">
                  <GitBranch size={12} aria-hidden="true" /> {snap.git.branch}
                </span>
              )}
              {changes > 0 && <span class="tag amber">{T.uncommitted(changes)}</span>}
            </div>
            {snap.recent.length > 0 && (
              <div class="well">
                <span class="small muted">{T.recent}</span>
                {snap.recent.slice(0, 6).map((r) => (
                  <div key={r.path} class="row between small">
                    <span class="ellipsis">{r.path}</span>
                    <span class="faint tiny when">{relativeTime(r.mtime)}</span>
                  </div>
                ))}
              </div>
            )}
          </div>
        ))}
    </section>
  );
}

export function ProjectsPage() {
  const app = useAppStoreApi();
  const sessions = useAppState((s) => s.sessions);
  const projects = useAppState((s) => s.settings.projects);
  const folders = useMemo(() => projectFolders(projects, sessions), [projects, sessions]);
  const a = app.getState;
  // The automatic hand-off's status, asked afresh on each visit: a folder accepted again comes with no event.
  useEffect(() => {
    void quietly(app.outside.backend.autosaveStatus(), 'fallback').then((m) => m && app.setState({ autosaved: m }));
  }, [app]);

  const add = async () => {
    const path = await quietly(app.outside.pickProjectFolder(), 'fallback');
    if (!path || a().settings.projects.includes(path)) return;
    await a().setSettings({ projects: [path, ...a().settings.projects] });
  };

  return (
    <div class="page projects">
      <header class="page-head row between">
        <div class="col">
          <h1>{T.title}</h1>
          <p class="muted small">{T.lead}</p>
        </div>
        <button type="button" class="btn sm" onClick={() => void add()}>
          <FolderPlus size={15} aria-hidden="true" /> {T.add}
        </button>
      </header>
      {folders.length === 0 ? (
        <EmptyState title={T.emptyTitle} text={T.emptyText} />
      ) : (
        folders.map((f) => <ProjectCard key={f.path.toLowerCase()} folder={f} />)
      )}
    </div>
  );
}
