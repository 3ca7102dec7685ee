import { describe, expect, it } from 'vitest';
import { redactSecrets } from '../src/lib/redact';

const anthropic = 'sk-ant-api03-AbCdEfGhIjKlMnOpQrStUv_wxyz-0123';
const openai = 'sk-proj-AbCdEfGhIjKlMnOpQrStUvWx';
const pem = (label: string) =>
  `-----BEGIN ${label}PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END ${label}PRIVATE KEY-----`;

describe('redactSecrets', () => {
  it.each([
    ['empty text', '', '', 0],
    ['plain prose', 'Nothing secret here.', 'Nothing secret here.', 0],
    ['Anthropic key, counted once (rule 3 does not see it again)', `key ${anthropic} end`, 'key [REDACTED:anthropic-key] end', 1],
    ['OpenAI key with a project qualifier', `OPENAI=${openai}`, 'OPENAI=[REDACTED:openai-key]', 1],
    ['api_key= before an already hidden key adds nothing', `api_key=${anthropic}`, 'api_key=[REDACTED:anthropic-key]', 1],
    ['quoted secret value after a hidden key', `"apiKey": "${openai}"`, '"apiKey": "[REDACTED:openai-key]"', 1],
    ['Stripe live key', 'sk_live_ABCDEFGHijklmnop1234', '[REDACTED:stripe-key]', 1],
    ['Stripe restricted test key too short', 'rk_test_ABCDEFGHijklmno', 'rk_test_ABCDEFGHijklmno', 0],
    ['Google API key', `AIza${'B'.repeat(35)}`, '[REDACTED:google-key]', 1],
    ['GitHub classic token', `ghp_${'a1'.repeat(18)}`, '[REDACTED:github-token]', 1],
    ['GitHub fine-grained token', `github_pat_${'A_b1'.repeat(10)}`, '[REDACTED:github-token]', 1],
    ['Slack bot token', 'xoxb-1234567890-abcdef', '[REDACTED:slack-token]', 1],
    ['AWS key id', 'id AKIAABCDEFGHIJKLMNOP here', 'id [REDACTED:aws-key] here', 1],
    ['AWS key id with a 17th character', 'AKIAABCDEFGHIJKLMNOPQ', 'AKIAABCDEFGHIJKLMNOPQ', 0],
    ['AWS key id glued to a letter', 'xAKIAABCDEFGHIJKLMNOP', 'xAKIAABCDEFGHIJKLMNOP', 0],
    ['temporary AWS key id', 'ASIAABCDEFGHIJKLMNOP', '[REDACTED:aws-key]', 1],
    [
      'JSON Web Token',
      'Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fw',
      'Bearer [REDACTED:jwt]',
      1,
    ],
    ['two private-key blocks, shortest match each', `${pem('RSA ')}\nmiddle\n${pem('')}`, '[REDACTED:private-key]\nmiddle\n[REDACTED:private-key]', 2],
    [
      'PostgreSQL address keeps scheme, user, host and database',
      'postgres://admin:s3cretpw@db.local:5432/app',
      'postgres://admin:[REDACTED]@db.local:5432/app',
      1,
    ],
    ['upper-case scheme is left alone by the address rule', 'POSTGRES://admin:s3cr@db/app', 'POSTGRES://admin:s3cr@db/app', 0],
    ['mongodb+srv address', 'mongodb+srv://me:hunter22@cluster0/x', 'mongodb+srv://me:[REDACTED]@cluster0/x', 1],
    ['password shorter than 6 characters', 'password=abc12', 'password=abc12', 0],
    ['password that stops at a comma before 6 characters', 'password=ab,cdefgh', 'password=ab,cdefgh', 0],
    ['password that stops at a semicolon', 'password=abc;defgh', 'password=abc;defgh', 0],
    ['password of 6 characters', 'password: abcdef', 'password: [REDACTED]', 1],
    ['PWD environment line (any case, inside words)', 'OLDPWD=/home/user/projects', 'OLDPWD=[REDACTED]', 1],
    ['client-secret with quotes', `client-secret = 'verylongvalue'`, `client-secret = '[REDACTED]'`, 1],
    ['AUTH_TOKEN in upper case', 'AUTH_TOKEN=abcdef123456', 'AUTH_TOKEN=[REDACTED]', 1],
    ['a value already marked as redacted in another case is kept', 'secret=[redacted-by-user]', 'secret=[redacted-by-user]', 0],
  ])('%s', (_name, input, text, count) => {
    expect(redactSecrets(input)).toEqual({ text, count });
  });

  // Prefix rules match inside longer words too, so a hyphenated name is
  // replaced from the prefix on.
  it.each([
    ['hyphenated file name', 'src/task-management-dashboard-filters.tsx',
      'src/ta[REDACTED:openai-key].tsx'],
    ['word ending in "sk"', 'the kiosk-mode-configuration-for-tablets',
      'the kio[REDACTED:openai-key]'],
  ])('replaces a key prefix inside a %s', (_name, input, text) => {
    expect(redactSecrets(input)).toEqual({ text, count: 1 });
  });

  it('still finds a key after punctuation or at the start of a line', () => {
    expect(redactSecrets(`x-${openai}`).count).toBe(1);
    expect(redactSecrets(`(${anthropic})`).text).toBe('([REDACTED:anthropic-key])');
  });

  it('runs the rules in order over the text the earlier rules left', () => {
    const text = `token=${anthropic}; password=hunter2hunter2 postgres://u:pw123456@h/db`;
    expect(redactSecrets(text)).toEqual({
      text: 'token=[REDACTED:anthropic-key]; password=[REDACTED] postgres://u:[REDACTED]@h/db',
      count: 3,
    });
  });
});
