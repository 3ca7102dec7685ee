// How the activity history reads: filters, friendly program names and titles.

import type { Item } from '../api/types';
import { texts } from '../texts';
import { targetCatalogue } from './targets';

export type ActivityFilter = 'all' | 'window' | 'clipboard' | 'screenshot' | 'zelto';

export const activityFilters: readonly ActivityFilter[] = ['all', 'window', 'clipboard', 'screenshot', 'zelto'];

export const activityAppNames: Readonly<Record<string, string>> = {
  'chrome.exe': 'Chrome',
  'msedge.exe': 'Edge',
  'firefox.exe': 'Firefox',
  'brave.exe': 'Brave',
  'code.exe': 'VS Code',
  'antigravity.exe': 'Antigravity',
  'cursor.exe': 'Cursor',
  'windowsterminal.exe': 'Terminal',
  'explorer.exe': 'File Explorer',
  'claude.exe': 'Claude',
  'chatgpt.exe': 'ChatGPT',
  'figma.exe': 'Figma',
  'notepad.exe': 'Notepad',
  'slack.exe': 'Slack',
  'discord.exe': 'Discord',
  'winword.exe': 'Word',
  'excel.exe': 'Excel',
  'spotify.exe': 'Spotify',
};

export function friendlyAppName(app: string): string {
  return activityAppNames[app.toLowerCase()] ?? app.replace(/\.exe$/i, '');
}

const MAX_SHOWN = 250;

/** The entries shown for a filter: newest first, at most 250. */
export function shownActivity(items: readonly Item[], filter: ActivityFilter): Item[] {
  const out: Item[] = [];
  for (let i = items.length - 1; i >= 0 && out.length < MAX_SHOWN; i--) {
    if (filter === 'all' || items[i].kind === filter) out.push(items[i]);
  }
  return out;
}

export function activityTitle(item: Item): string {
  if (item.kind === 'clipboard') return texts.activity.copiedIn(friendlyAppName(item.app) || texts.activity.anApp);
  // A window whose program could not be told is named by its window title, else "An app".
  if (item.kind === 'window') return friendlyAppName(item.app) || item.title.trim() || texts.activity.someApp;
  if (item.kind === 'zelto') {
    // "Pack title → Target": the target leads, so that rows of one pack still differ when cut.
    const at = item.title.lastIndexOf(' → ');
    if (at >= 0) {
      const name = item.title.slice(at + 3);
      const title = item.title.slice(0, at);
      const exported = targetCatalogue.find((t) => t.kind === 'export' && t.name === name);
      const done = exported ? texts.activity.exported[exported.id] : undefined;
      return done ? texts.activity.exportedRow(done, title) : texts.activity.handedTo(name, title);
    }
  }
  return item.title;
}

/** The window line: its title, plus whole minutes when it was in front over a minute. */
export function windowLine(item: Item): string {
  return item.dur > 60_000 ? `${item.title} · ${Math.round(item.dur / 60_000)} min` : item.title;
}
