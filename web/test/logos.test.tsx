// @vitest-environment happy-dom
import { cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { LogoBox, logoPicture, logoPictures, TargetLogo } from '../src/components/shared';
import { sourceCatalogue } from '../src/lib/pack';
import { targetList } from '../src/lib/targets';

afterEach(cleanup);

// The logo keys the page's catalogues name.
const KEYS = [
  'ai-studio', 'amp', 'antigravity', 'bolt', 'chatgpt', 'claude-code', 'claude', 'cline', 'codex', 'copilot', 'cursor',
  'deepseek', 'devin', 'gemini-cli', 'gemini', 'goose', 'grok', 'huggingface', 'jetbrains', 'kilo-code', 'kimi', 'kiro',
  'lovable', 'manus', 'meta', 'mistral', 'ms-copilot', 'opencode', 'openrouter', 'perplexity', 'poe', 'qwen-code',
  'qwen', 'replit', 'roo-code', 'trae', 'v0', 'vscode', 'windsurf',
];
// No open icon package draws these two; they keep their two letters.
const WITHOUT_MARK = ['bolt', 'vscode'];

const svgOf = (address: string) => {
  expect(address.startsWith('data:image/svg+xml,')).toBe(true);
  return decodeURIComponent(address.slice('data:image/svg+xml,'.length));
};

describe('brand pictures', () => {
  it.each(KEYS.filter((k) => !WITHOUT_MARK.includes(k)))('%s has a picture carried in the page', (key) => {
    const svg = svgOf(logoPicture(key)!);
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    expect(doc.documentElement.nodeName).toBe('svg');
    expect(doc.documentElement.getAttribute('viewBox')).toMatch(/^0 0 \d+ \d+$/);
    expect(doc.querySelectorAll('path, circle, rect, polygon, ellipse').length).toBeGreaterThan(0);
    // Painted in the text colour, an image would be black on the dark box.
    expect(svg).not.toContain('currentColor');
    // Nothing is fetched from outside the page.
    expect(svg).not.toMatch(/(?:href|src)\s*=\s*["'](?:https?:)?\/\//);
  });

  it('single-colour marks are light grey; the others keep their colours', () => {
    expect(svgOf(logoPicture('chatgpt')!)).toContain('fill="#dfe6ee"');
    expect(svgOf(logoPicture('jetbrains')!)).toMatch(/^<svg fill="#dfe6ee"/);
    expect(svgOf(logoPicture('claude')!)).toMatch(/#D97757/i);
  });

  it('qwen-code shows the picture of qwen; unknown and empty keys have none', () => {
    expect(logoPicture('qwen-code')).toBe(logoPicture('qwen'));
    expect(logoPicture('continue')).toBeNull();
    expect(logoPicture('')).toBeNull();
    expect(logoPicture(undefined)).toBeNull();
    for (const key of WITHOUT_MARK) expect(logoPicture(key)).toBeNull();
    expect(Object.keys(logoPictures).every((k) => KEYS.includes(k))).toBe(true);
  });

  it('every source and target with a logo key shows a picture, except the marks no package has', () => {
    const keys = [
      ...Object.values(sourceCatalogue).map((e) => e.logo),
      ...targetList().map((t) => t.logo),
    ].filter((k): k is string => k !== undefined);
    expect(keys.length).toBeGreaterThan(20);
    for (const key of keys) {
      expect(KEYS).toContain(key);
      if (!WITHOUT_MARK.includes(key)) expect(logoPicture(key), key).not.toBeNull();
    }
  });

  it('a logo box draws the picture, or the two letters when there is none', () => {
    const { container } = render(
      <>
        <LogoBox logo="chatgpt" mark="Gp" color="#95e2b6" title="ChatGPT" />
        <TargetLogo target={{ logo: 'vscode', mark: 'VS', accent: '#4aa3ff', name: 'VS Code' }} size="sm" />
      </>,
    );
    const [picture, letters] = container.querySelectorAll('.logo-box');
    const img = picture.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(logoPicture('chatgpt'));
    expect(img.getAttribute('alt')).toBe('');
    expect(picture.querySelector('.mark')).toBeNull();
    expect(letters.querySelector('img')).toBeNull();
    expect(letters.querySelector('.mark')?.textContent).toBe('VS');
  });

  it('the export targets are drawn with icons, never with text characters', () => {
    for (const t of targetList().filter((x) => x.kind === 'export')) {
      const { container, unmount } = render(<TargetLogo target={t} size="sm" />);
      expect(container.querySelector('svg'), t.id).not.toBeNull();
      expect(container.textContent, t.id).toBe('');
      unmount();
    }
  });
});
