// The brand pictures of the assistants, editors and chat services that
// Zelto reads from or hands off to. The marks come from two icon packages
// (@lobehub/icons-static-svg, MIT; simple-icons, CC0), taken in at build time
// and carried inside the page's script as data addresses, so the page loads
// nothing from outside. Single-colour marks are drawn in light grey on the
// dark logo box; the others keep their own colours. Bolt and VS Code have no
// mark in either package and keep their two letters.

import aiStudio from '@lobehub/icons-static-svg/icons/aistudio.svg?raw';
import amp from '@lobehub/icons-static-svg/icons/amp-color.svg?raw';
import antigravity from '@lobehub/icons-static-svg/icons/antigravity-color.svg?raw';
import chatgpt from '@lobehub/icons-static-svg/icons/openai.svg?raw';
import claudeCode from '@lobehub/icons-static-svg/icons/claudecode-color.svg?raw';
import claude from '@lobehub/icons-static-svg/icons/claude-color.svg?raw';
import cline from '@lobehub/icons-static-svg/icons/cline.svg?raw';
import codex from '@lobehub/icons-static-svg/icons/codex-color.svg?raw';
import copilot from '@lobehub/icons-static-svg/icons/githubcopilot.svg?raw';
import cursor from '@lobehub/icons-static-svg/icons/cursor.svg?raw';
import deepseek from '@lobehub/icons-static-svg/icons/deepseek-color.svg?raw';
import devin from '@lobehub/icons-static-svg/icons/devin-color.svg?raw';
import geminiCli from '@lobehub/icons-static-svg/icons/geminicli-color.svg?raw';
import gemini from '@lobehub/icons-static-svg/icons/gemini-color.svg?raw';
import goose from '@lobehub/icons-static-svg/icons/goose.svg?raw';
import grok from '@lobehub/icons-static-svg/icons/grok.svg?raw';
import huggingface from '@lobehub/icons-static-svg/icons/huggingface-color.svg?raw';
import jetbrains from 'simple-icons/icons/jetbrains.svg?raw';
import kiloCode from '@lobehub/icons-static-svg/icons/kilocode.svg?raw';
import kimi from '@lobehub/icons-static-svg/icons/kimi-color.svg?raw';
import kiro from '@lobehub/icons-static-svg/icons/kiro-color.svg?raw';
import lovable from '@lobehub/icons-static-svg/icons/lovable-color.svg?raw';
import manus from '@lobehub/icons-static-svg/icons/manus.svg?raw';
import meta from '@lobehub/icons-static-svg/icons/meta-color.svg?raw';
import mistral from '@lobehub/icons-static-svg/icons/mistral-color.svg?raw';
import msCopilot from '@lobehub/icons-static-svg/icons/copilot-color.svg?raw';
import opencode from '@lobehub/icons-static-svg/icons/opencode.svg?raw';
import openrouter from '@lobehub/icons-static-svg/icons/openrouter-color.svg?raw';
import perplexity from '@lobehub/icons-static-svg/icons/perplexity-color.svg?raw';
import poe from '@lobehub/icons-static-svg/icons/poe-color.svg?raw';
import qwen from '@lobehub/icons-static-svg/icons/qwen-color.svg?raw';
import replit from '@lobehub/icons-static-svg/icons/replit-color.svg?raw';
import rooCode from '@lobehub/icons-static-svg/icons/roocode.svg?raw';
import trae from '@lobehub/icons-static-svg/icons/trae-color.svg?raw';
import v0 from '@lobehub/icons-static-svg/icons/v0.svg?raw';
import windsurf from '@lobehub/icons-static-svg/icons/windsurf.svg?raw';

const LIGHT_GREY = '#dfe6ee';

function dataAddress(svg: string): string {
  return `data:image/svg+xml,${encodeURIComponent(svg.trim())}`;
}

/** A mark drawn in one colour: whatever it paints in the text colour, or unfilled, becomes light grey. */
function mono(svg: string): string {
  const painted = /^<svg\b[^>]*\sfill=/.test(svg) ? svg : svg.replace(/^<svg\b/, '<svg fill="currentColor"');
  return dataAddress(painted.replaceAll('currentColor', LIGHT_GREY));
}

/** A mark in its own colours; a part painted in the text colour is drawn light grey too. */
function colour(svg: string): string {
  return dataAddress(svg.replaceAll('currentColor', LIGHT_GREY));
}

/** Brand pictures by logo key, as image addresses. */
export const logoPictures: Readonly<Record<string, string>> = {
  'ai-studio': mono(aiStudio),
  'amp': colour(amp),
  'antigravity': colour(antigravity),
  'chatgpt': mono(chatgpt),
  'claude-code': colour(claudeCode),
  'claude': colour(claude),
  'cline': mono(cline),
  'codex': colour(codex),
  'copilot': mono(copilot),
  'cursor': mono(cursor),
  'deepseek': colour(deepseek),
  'devin': colour(devin),
  'gemini-cli': colour(geminiCli),
  'gemini': colour(gemini),
  'goose': mono(goose),
  'grok': mono(grok),
  'huggingface': colour(huggingface),
  'jetbrains': mono(jetbrains),
  'kilo-code': mono(kiloCode),
  'kimi': colour(kimi),
  'kiro': colour(kiro),
  'lovable': colour(lovable),
  'manus': mono(manus),
  'meta': colour(meta),
  'mistral': colour(mistral),
  'ms-copilot': colour(msCopilot),
  'opencode': mono(opencode),
  'openrouter': colour(openrouter),
  'perplexity': colour(perplexity),
  'poe': colour(poe),
  'qwen': colour(qwen),
  'replit': colour(replit),
  'roo-code': mono(rooCode),
  'trae': colour(trae),
  'v0': mono(v0),
  'windsurf': mono(windsurf),
};
