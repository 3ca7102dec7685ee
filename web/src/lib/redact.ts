// Secret redaction for every text that enters a hand-off pack. The rules run
// in table order, each over the text the earlier rules left.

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

// The token prefixes, spelled out so that a reviewer can check them:
//   Anthropic "sk-ant-"; OpenAI "sk-" with an optional "proj-", "live-" or "test-";
//   Stripe "sk_live_", "sk_test_", "rk_live_", "rk_test_"; Google "AIza";
//   GitHub "ghp_", "gho_", "ghu_", "ghs_", "ghr_" and "github_pat_";
//   Slack "xoxa-", "xoxb-", "xoxp-", "xoxr-", "xoxs-"; AWS "AKIA" and "ASIA";
//   a JWT's header begins "eyJ".
export const redactionRules: readonly RedactionRule[] = [
  { label: 'private-key', pattern: /-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----/g },
  // Like the other prefix rules, the two "sk-" rules also match inside longer
  // words: a pack rather hides too much of a hyphenated name than lets a key
  // glued to other text through.
  { label: 'anthropic-key', pattern: /sk-ant-[A-Za-z0-9_-]{20,}/g },
  { label: 'openai-key', pattern: /sk-(?:proj-|live-|test-)?[A-Za-z0-9_-]{20,}/g },
  { label: 'stripe-key', pattern: /(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}/g },
  { label: 'google-key', pattern: /AIza[A-Za-z0-9_-]{30,}/g },
  { label: 'github-token', pattern: /(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{30,}/g },
  { label: 'slack-token', pattern: /xox[abprs]-[A-Za-z0-9-]{10,}/g },
  { label: 'aws-key', pattern: /\b(?:AKIA|ASIA)[A-Z0-9]{16}\b/g },
  { label: 'jwt', pattern: /\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{8,}/g },
  {
    label: 'db-password',
    pattern: /((?:postgres|postgresql|mysql|mongodb|mongodb\+srv|redis|amqp):\/\/[^:/\s]+:)[^@\s]+(@)/g,
    template: '$1[REDACTED]$2',
  },
  {
    label: 'assigned-secret',
    pattern:
      /((?:password|passwd|pwd|secret|api[_-]?key|access[_-]?token|auth[_-]?token|client[_-]?secret)["']?\s*[:=]\s*["']?)(?!\[redacted)[^\s"',;]{6,}/gi,
    template: '$1[REDACTED]',
    // `apiKey: env.OPENROUTER_API_KEY` names where the key is kept; the name
    // is no secret and the instruction must survive.
    keeps: isEnvReference,
  },
];

/**
 * A value that only names an environment variable: `env.NAME`,
 * `process.env.NAME`, `import.meta.env.NAME`, `$NAME`, `${NAME}`, `$env:NAME`,
 * or a read through `os.environ`, `os.getenv(`, `System.getenv(`, `ENV[`.
 */
export function isEnvReference(value: string): boolean {
  return (
    /^(?:process\.env\.|import\.meta\.env\.|env\.|\$env:)[A-Za-z_][A-Za-z0-9_]*\)?$/.test(value) ||
    /^\$\{?[A-Z_][A-Z0-9_]*\}?\)?$/.test(value) ||
    /^(?:os\.environ\b|os\.getenv\(|System\.getenv\(|ENV\[|Deno\.env\.get\()/.test(value)
  );
}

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
