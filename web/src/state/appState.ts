// The shape of the page's state, slice by slice, for the store and the
// modules that build its slices (no module here holds values).

import type {
  AttentionState,
  AutosaveEntry,
  DetectedTarget,
  DockState,
  Item,
  SessionDetail,
  SessionSummary,
  Shot,
  SourceInfo,
  UsageLimit,
} from '../api/types';
import type { ImportedChat } from '../lib/chatImport';
import type { FailureWording } from '../lib/failure';
import type { Block, BlockKind, Pack } from '../lib/pack';
import type { DeliveryStep, Target } from '../lib/targets';
import type { Settings } from './settings';

export type Page = 'home' | 'handoff' | 'activity' | 'projects' | 'settings';
export type ToastKind = 'ok' | 'info' | 'warn' | 'err';

export interface Toast {
  id: string;
  kind: ToastKind;
  text: string;
  /** A button on the toast (such as "Undo"); pressing it runs the action and closes the toast. */
  action?: { label: string; run: () => void };
}

/** A pasted or imported chat, kept in the shape of a loaded session. */
export type PastedChat = SessionDetail;

export type ContinueStep = DeliveryStep;

export interface ContinueResult {
  target: Target;
  steps: ContinueStep[];
  kickoff: string;
  tokens: number;
  trimmed: string[];
  shots: Shot[];
  /** The hand-off's files were written into the project folder. */
  saved: boolean;
}

export interface PackActions {
  /** Opens the chat's newest pack, brought up to date; `fresh` reads the chat into a new pack instead. */
  openSession(id: string, fresh?: boolean): Promise<void>;
  newPack(): Promise<void>;
  updatePack(id: string, fields: Partial<Pack>): void;
  updateBlock(packId: string, blockId: string, changes: Partial<Block>): void;
  /**
   * Text typed into a part and not saved yet (null: none any more). A polish
   * or rebuild that lands saves it first, so that it writes over no typing.
   */
  holdDraft(packId: string, blockId: string, text: string | null): void;
  addBlock(packId: string, kind: BlockKind, text: string): void;
  removePack(id: string): void;
  /** Removes the pack and offers, for a few seconds, to put it back where it was. */
  deletePack(id: string): void;
  /** The AI polish: asks the chosen AI provider to write the pack again from its chat, and takes the parts it gives. */
  polishPack(id: string): Promise<void>;
  addShot(kind: 'screen' | 'clipboard'): Promise<void>;
  attachShot(shot: Shot): Promise<void>;
  toggleShot(packId: string, path: string): void;
  removeShot(packId: string, path: string): void;
  addActivityToPack(packId: string, minutes: number): void;
  /** Copies the pack's brief as it stands now, saying which of its pictures could not go along. */
  copyBrief(packId: string): Promise<void>;
  /** Writes, launches, copies or opens the pack for one target, and records the hand-off. */
  continueWith(packId: string, targetId: string, folder: string | null): Promise<ContinueResult>;
  allTargets(): Target[];
  ensureCurrentPack(id?: string): Promise<boolean>;
  openContinue(id?: string): Promise<void>;
  openContinueWith(target: string, id?: string): Promise<void>;
  continueInSameTool(session: SessionSummary): Promise<void>;
  /** The pack, built again first when its chat has carried on since (the user's edits kept). */
  upToDate(packId: string): Promise<Pack | null>;
  /** Answers a part the chat changed after the user edited it: take the fresh version or keep the edit. */
  answerPart(packId: string, kind: string, takeFresh: boolean): void;
  /** Shows the chat's pack when it is the open one, else opens it as `openSession` does. */
  reviewSession(id: string): Promise<void>;
}

/** The frame: which page shows, which dialogs are open, the busy line and the toasts. */
export interface FrameSlice {
  page: Page;
  busy: string | null;
  /** The continue dialog, and the target it starts on (null: the user chooses). */
  continueOpen: boolean;
  continueTarget: string | null;
  pasteOpen: boolean;
  paletteOpen: boolean;
  importChoices: ImportedChat[] | null;
  toasts: Toast[];

  go(page: Page): void;
  toast(kind: ToastKind, text: string, action?: Toast['action']): void;
  dropToast(id: string): void;
  /** Shows the failure of something the user asked for (the rule is in lib/failure). */
  reportFailure(reason: unknown, wording?: FailureWording): void;
}

/** The chats found on this machine, the usage limits, and the warnings about them. */
export interface SessionsSlice {
  sessions: SessionSummary[];
  limits: UsageLimit[];
  sourcesInfo: SourceInfo[];
  attention: AttentionState;
  autosaved: Record<string, AutosaveEntry>;
  /** Warning keys raised already, kept across runs. */
  alerted: Record<string, boolean>;
  /** Chats the user waved away on the home page, kept across runs. */
  dismissed: Record<string, boolean>;

  refreshSessions(): Promise<void>;
  refreshSources(): Promise<void>;
  dismiss(id: string): void;
}

/** The hand-off packs and the chats brought in from outside. */
export interface PackSlice extends PackActions {
  packs: Pack[];
  currentPackId: string | null;
  pasted: PastedChat[];

  current(): Pack | null;
  // Chats brought in from outside: pasted text and chat files.
  addPasted(text: string, name: string, folder: string | null): Promise<void>;
  importFile(): Promise<void>;
  addImported(chat: ImportedChat, folder: string | null): Promise<void>;
}

export interface AppState extends FrameSlice, SessionsSlice, PackSlice {
  ready: boolean;
  settings: Settings;
  activity: Item[];
  targets: DetectedTarget[];
  keys: Record<string, boolean>;
  /** Key names whose keyring did not answer whether a key is saved. */
  keysUnanswered: Record<string, boolean>;
  /** The keyring said there is none on this computer: no key can be kept. */
  keyringMissing: boolean;
  dock: DockState | null;

  refreshActivity(): Promise<void>;
  refreshKeys(): Promise<void>;
  setSettings(partial: Partial<Settings>): Promise<boolean>;
  setDock(partial: Partial<Settings['dock']>): Promise<void>;
  init(): Promise<void>;
  handlePending(): Promise<void>;
}

export type SetState = (partial: Partial<AppState> | ((s: AppState) => Partial<AppState>)) => void;
export type GetState = () => AppState;
