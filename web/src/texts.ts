// Every text the panel shows, in one place. Typography is deliberate:
// ’ “ ” — … are the typographic characters, never their ASCII stand-ins.

const plural = (n: number, word: string) => (n === 1 ? word : `${word}s`);

export const texts = {
  productName: 'Zelto',

  dialogs: {
    projectFolder: 'Choose the project folder',
    chatFile: 'Import a chat',
    chatFilter: 'Chats',
    appFile: 'Choose the app',
  },

  alerts: {
    chatLimit: (title: string) => `“${title}” stopped at its usage limit. You can continue it in another AI.`,
    chatMemory: (title: string, pct: number) =>
      `“${title}” is ${pct}% full. Hand it off before it runs out of chat memory.`,
    usage: (tool: string, windowLabel: string, exact: boolean, usedPct: number, resetTime: string | null) =>
      `${tool}’s ${windowLabel.toLowerCase()} is ${exact ? '' : 'about '}${usedPct}% used` +
      `${resetTime !== null ? ` (resets ${resetTime})` : ''}. A good moment to hand off.`,
    readSessionsFailed: (failure: string) => `Could not read sessions: ${failure}`,
  },

  /** The short name of the assistant behind a usage limit. */
  limitToolName: (tool: string) => (tool === 'codex' ? 'Codex' : 'Claude'),

  frame: {
    looking: 'Looking for your AI chats…',
    brandTip: 'Home',
    stopped: 'An AI stopped',
    working: (n: number) => `${n} working`,
    watching: 'Watching',
    liveTip: 'Zelto reads your AI chats as they happen',
    search: 'Search',
    searchKeys: 'Ctrl K',
    searchTip: 'Search chats and actions',
    more: 'More',
    close: 'Close',
    closeTip: 'Close (Esc). The Zelto button stays on the screen edge.',
    menuActivity: 'Activity',
    menuProjects: 'Projects',
    menuSettings: 'Settings',
    menuQuit: 'Quit Zelto',
    // Shown by a release build that was opened outside the Zelto program.
    noShellTitle: 'Zelto isn’t running here',
    noShellText: 'This panel only works inside the Zelto program. Start Zelto and open its panel from the screen edge or the tray icon.',
    noShellShort: 'This page is not running inside Zelto.',
  },

  // Stand-ins for screens that a later build adds. They say so plainly.
  placeholder: {
    text: 'This part of Zelto is not built yet.',
    handoff: 'Handoff',
    activity: 'Activity',
    projects: 'Projects',
    settings: 'Settings',
    palette: 'Search',
    continueDialog: 'Continue in another AI',
    paste: 'Paste a chat',
    importChooser: 'Which chat?',
    setup: 'Setup',
    setupDone: 'Go to Zelto',
    action: (name: string) => `${name} is not built yet.`,
    close: 'Close',
  },

  home: {
    greetingLateNight: 'Late night',
    greetingMorning: 'Good morning',
    greetingAfternoon: 'Good afternoon',
    greetingEvening: 'Good evening',
    keepGoing: 'Let’s keep going.',
    allInHand: 'All in hand.',
    following: (n: number, names: string[]) =>
      `Following ${n} ${plural(n, 'AI')} on this PC: ${names.slice(0, 5).join(', ')}` +
      `${n > 5 ? ` and ${n - 5} more` : ''}.`,
    noticesAutomatically: 'Zelto notices AI chats on this PC automatically.',
    emptyTitle: 'No AI chats yet',
    emptyText: 'Start a chat in Claude Code, Codex, Cursor, Copilot, Gemini CLI or any AI agent — it shows up here.',
    bringWebChat: 'Bring in a web chat',
    usageLimits: 'Usage limits',
    quickActions: 'Quick actions',
    pasteChat: 'Paste a chat',
    pasteChatTip: 'From ChatGPT, claude.ai, Gemini or any web AI',
    importFile: 'Import a file',
    importFileTip: 'ChatGPT or Claude exports, JSON, Markdown or text',
    screenshot: 'Screenshot',
    screenshotTip: 'Ctrl+Alt+S',
    blankHandoff: 'Blank handoff',
    blankHandoffTip: 'Write a handoff from scratch',
    recentChats: 'Recent chats',
    searchAll: 'Search all',
    filterLabel: 'Filter by AI',
    all: 'All',
    showMore: (n: number) => `Show more (${n})`,
    noChatsFromAi: 'No chats from this AI yet.',

    cardLabel: 'The chat that needs you',
    kickerNeedsYou: 'Needs you',
    kickerMemory: 'Running out of memory',
    kickerWorking: 'Working now',
    kickerLatest: 'Your latest chat',
    memoryFull: 'Chat memory full',
    memoryPct: (n: number) => `Chat memory ${n}% full`,
    memoryTip: 'How full this chat’s context window is — separate from your usage limit',
    stoppedNote: 'It stopped partway through. Zelto has everything it was doing, so another AI can pick up right here.',
    resetsNote: (time: string) => ` Its limit resets at ${time} — Zelto will remind you.`,
    continueIn: (name: string) => `Continue in ${name}`,
    continueTip: 'Your usual app — one tap',
    continueElsewhere: 'Continue in another AI',
    chooseAnother: 'Choose another AI',
    review: 'Review the handoff',
    keptSaved: (folder: string, ago: string) => `Handoff kept saved in ${folder} · ${ago}`,

    readyKicker: 'Ready again',
    readyText: (name: string, time: string, title: string) =>
      `${name}’s limit reset at ${time}. Continue “${title}” there, with everything done since?`,
    notNow: 'Not now',

    limitClaudeTip: 'Counted from your Claude Code chats. Chats on claude.ai share this limit but Zelto can’t see them.',
    limitCodexTip: 'Reported by Codex itself.',
    tokensWord: 'tokens',
    usedWord: 'used',
    usedEstimate: 'used · est.',
    notActiveFigure: '—',
    backAt: (time: string) => `Back at ${time}`,
    resets: (time: string, left: string) => `Resets ${time} · ${left}`,
    since: (time: string) => `Since ${time}`,
    notRunningClaude: 'Not running — next message starts a fresh window',
    notRunning: 'Not running right now',
    weekly: (pct: number) => ` · weekly ${pct}%`,

    tagStopped: 'Stopped',
    tagHandedOff: 'Handed off',
    tagLive: 'Live',
    tagAlmostFull: 'Almost full',
  },

  status: {
    stopped: 'Stopped at its usage limit',
    memory: 'Chat memory almost full',
    working: 'Working now',
    lastActive: (ago: string) => `Last active ${ago}`,
  },

  time: {
    justNow: 'just now',
    minAgo: (n: number) => `${n} min ago`,
    hAgo: (n: number) => `${n} h ago`,
    yesterday: 'yesterday',
    daysAgo: (n: number) => `${n} days ago`,
    minLeft: (n: number) => `${n} min left`,
    hMinLeft: (h: number, m: number) => `${h} h ${m} min left`,
    daysLeft: (n: number) => `${n} days left`,
    hourLimit: (h: number) => `${h}-hour limit`,
    weeklyLimit: 'Weekly limit',
    dayLimit: (d: number) => `${d}-day limit`,
    noFolder: 'no folder',
  },

  sizes: {
    short: 'Short',
    medium: 'Medium',
    long: 'Long',
    veryLong: 'Very long',
  },

  labels: {
    pasted: 'Pasted chat',
    manual: 'Manual',
    custom: 'Chat log',
  },
} as const;
