// Secret redaction for every text that enters a hand-off pack. The rules run
// in table order, each over the text the earlier rules left.

import { isEnvReference, secretShapes } from './briefWords';

export interface RedactionRule {
  label: string;
  pattern: RegExp;
  /** "$n" stands for capture group n; without a template a match becomes "[REDACTED:label]". */
  template?: string;
  /** A match whose value (the text after group 1) this accepts is left as it is and not counted. */
  keeps?: (value: string) => boolean;
}

export interface RedactionResult {
  text: string;
  count: number;
}

// The shapes live in the table both brief writers read (briefWords.json).
// The token prefixes, spelled out so that a reviewer can check them:
//   Anthropic "sk-ant-"; OpenAI "sk-" with an optional "proj-", "live-" or "test-";
//   Stripe "sk_live_", "sk_test_", "rk_live_", "rk_test_"; Google "AIza";
//   GitHub "ghp_", "gho_", "ghu_", "ghs_", "ghr_" and "github_pat_";
//   Slack "xoxa-", "xoxb-", "xoxp-", "xoxr-", "xoxs-"; AWS "AKIA" and "ASIA";
//   GitLab "glpat-"; Hugging Face "hf_"; a JWT's header begins "eyJ".
// The same starts are the table's "tokenPrefixes", which the palette and the
// activity history read; a test holds every start to a shape.
// Like the other prefix rules, the two "sk-" rules also match inside longer
// words: a pack rather hides too much of a hyphenated name than lets a key
// glued to other text through. `apiKey: env.OPENROUTER_API_KEY` names where
// the key is kept; the name is no secret and the instruction must survive.
export const redactionRules: readonly RedactionRule[] = secretShapes.map((s) => ({
  label: s.label,
  pattern: s.pattern,
  template: s.template,
  keeps: s.keepsEnvReference ? isEnvReference : undefined,
}));

export { isEnvReference };

function fill(template: string, groups: (string | undefined)[]): string {
  return template.replace(/\$(\d)/g, (_, n: string) => groups[Number(n) - 1] ?? '');
}

/** Every rule in table order; `found` is told each match that is replaced. */
function redact(text: string, found: (whole: string) => void): string {
  let out = text ?? '';
  for (const rule of redactionRules) {
    out = out.replace(rule.pattern, (...match: unknown[]) => {
      // The arguments are the match, the groups, then the offset and the whole text.
      const whole = match[0] as string;
      const groups = match.slice(1, -2) as (string | undefined)[];
      if (rule.keeps?.(whole.slice((groups[0] ?? '').length))) return whole;
      found(whole);
      if (rule.template === undefined) return `[REDACTED:${rule.label}]`;
      return fill(rule.template, groups);
    });
  }
  return out;
}

export function redactSecrets(text: string): RedactionResult {
  let count = 0;
  const out = redact(text, () => {
    count += 1;
  });
  return { text: out, count };
}

// Fingerprints let the page count each secret once however often it is
// shown, without keeping the secret: a hash salted with a value made when
// the page starts and kept nowhere.
const salt = `${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;

function fingerprint(value: string): string {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ 0x5bd1e995;
  const text = salt + value;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15);
  }
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 0).toString(16).padStart(8, '0');
}

/** The fingerprints of the distinct secrets the redaction finds in a text. */
export function secretFingerprints(text: string): string[] {
  const found = new Set<string>();
  redact(text, (whole) => found.add(fingerprint(whole)));
  return [...found];
}
