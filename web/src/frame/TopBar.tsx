import { Activity, Ellipsis, FolderGit2, Power, Search, Settings, X } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { LogoMark, useClock } from '../components/shared';
import { nextTopBarChange, stoppedWithin, workingCount } from '../lib/home';
import { type Page } from '../state/store';
import { useAppState, useAppStoreApi } from '../state/context';
import { texts } from '../texts';
import { quietly } from '../lib/failure';

const T = texts.frame;
const SIX_HOURS = 21_600_000;

export function TopBar() {
  const app = useAppStoreApi();
  const sessions = useAppState((s) => s.sessions);
  const page = useAppState((s) => s.page);
  const [menuOpen, setMenuOpen] = useState(false);
  const now = useClock((at) => nextTopBarChange(sessions, SIX_HOURS, at));
  const stopped = stoppedWithin(sessions, SIX_HOURS, now);
  const working = workingCount(sessions, now);
  const go = (p: Page) => {
    setMenuOpen(false);
    app.getState().go(p);
  };
  const moreActive = menuOpen || page === 'activity' || page === 'projects' || page === 'settings';

  return (
    <header class="topbar">
      <button type="button" class="brand" title={T.brandTip} onClick={() => app.getState().go('home')}>
        <LogoMark size={24} />
        <span>{texts.productName}</span>
      </button>
      <span class={`live${stopped ? ' stop' : working > 0 ? ' on' : ''}`} title={T.liveTip}>
        <span class="dot" aria-hidden="true" />
        {stopped ? T.stopped : working > 0 ? T.working(working) : T.watching}
      </span>
      <span class="grow" />
      <button
        type="button"
        class="search-btn"
        title={T.searchTip}
        onClick={() => app.setState({ paletteOpen: true })}
      >
        <Search size={15} aria-hidden="true" />
        <span class="label">{T.search}</span>
        <kbd class="kbd">{T.searchKeys}</kbd>
      </button>
      <button
        type="button"
        class={`icon-btn${moreActive ? ' on' : ''}`}
        aria-label={T.more}
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen(!menuOpen)}
      >
        <Ellipsis size={18} aria-hidden="true" />
      </button>
      <button
        type="button"
        class="icon-btn"
        aria-label={T.close}
        title={T.closeTip}
        onClick={() => void quietly(app.outside.backend.hide(), 'visible')}
      >
        <X size={18} aria-hidden="true" />
      </button>
      {menuOpen && (
        <>
          <div class="menu-catcher" data-testid="menu-catcher" onClick={() => setMenuOpen(false)} />
          <div class="menu" role="menu">
            <button type="button" role="menuitem" onClick={() => go('activity')}>
              <Activity size={16} aria-hidden="true" />
              {T.menuActivity}
            </button>
            <button type="button" role="menuitem" onClick={() => go('projects')}>
              <FolderGit2 size={16} aria-hidden="true" />
              {T.menuProjects}
            </button>
            <button type="button" role="menuitem" onClick={() => go('settings')}>
              <Settings size={16} aria-hidden="true" />
              {T.menuSettings}
            </button>
            {app.outside.insideShell && (
              <>
                <hr />
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenuOpen(false);
                    void quietly(app.outside.backend.quit(), 'visible');
                  }}
                >
                  <Power size={16} aria-hidden="true" />
                  {T.menuQuit}
                </button>
              </>
            )}
          </div>
        </>
      )}
    </header>
  );
}
