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
//   a JWT's header begins "eyJ".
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

export function redactSecrets(text: string): RedactionResult {
  let count = 0;
  let out = text ?? '';
  for (const rule of redactionRules) {
    out = out.replace(rule.pattern, (...match: unknown[]) => {
      // The arguments are the match, the groups, then the offset and the whole text.
      const whole = match[0] as string;
      const groups = match.slice(1, -2) as (string | undefined)[];
      if (rule.keeps?.(whole.slice((groups[0] ?? '').length))) return whole;
      count += 1;
      if (rule.template === undefined) return `[REDACTED:${rule.label}]`;
      return fill(rule.template, groups);
    });
  }
  return { text: out, count };
}
