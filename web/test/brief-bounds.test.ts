// What the page's brief quotes is bounded and never shows a piece of a
// secret: paths and one-line fields are cut, and every cut falls outside a
// secret, so that the secret is hidden whole.

import { describe, expect, it } from 'vitest';
import type { SessionEvent } from '../src/api/types';
import { buildLocalPack } from '../src/lib/builder';
import { buildHandoffFiles } from '../src/lib/handoff';
import type { Pack } from '../src/lib/pack';
import { findTarget } from '../src/lib/targets';
import { detailOf, NOW } from './fixtures';

const body = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind)?.body ?? '';
const u = (text: string): SessionEvent => ({ kind: 'user', text });
const a = (text: string): SessionEvent => ({ kind: 'assistant', text });
const edit = (file: string): SessionEvent => ({ kind: 'tool', text: '', tool: 'Edit', file });

const KEY = 'sk-proj-Q7xv9LmN2pR4sT6uV8wX0yZ1aB3cD5eF';

describe('paths and one-line fields are cut', () => {
  it('a path of "sk-" and 1.5 million letters is cut, the other files and sections stay', () => {
    const detail = detailOf({ title: 'Rename the fixtures', cwd: '/home/dev/app' }, [
      u('Rename the fixture files. Never touch the originals.'),
      a('Renaming them now; the first one is done.'),
      edit('/home/dev/app/src/main.ts'),
      { kind: 'result', text: 'ok' },
      edit(`/home/dev/app/fixtures/sk-${'a'.repeat(1_500_000)}/data.json`),
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    expect(md.length).toBeLessThan(16_000);
    expect(md).not.toContain('a'.repeat(1000));
    const files = body(pack, 'files');
    expect(files).toContain('- `src/main.ts` — edited');
    expect(files).toMatch(/\/data\.json` — edited, was being changed when it stopped$/m);
    expect(body(pack, 'goal')).toContain('Rename the fixture files');
    expect(body(pack, 'rules')).toBe('- Never touch the originals');
    expect(body(pack, 'state')).toContain('It was in the middle of editing `');
  });

  it('forty edits of files with 100 KB paths make a small brief', () => {
    const events: SessionEvent[] = [u('Fix the generated folders.')];
    for (let i = 0; i < 40; i++) events.push(edit(`/p/${'d/'.repeat(50_000)}file${i}.ts`));
    events.push(a('Done.'));
    const pack = buildLocalPack({ detail: detailOf({ title: 'Deep folders', cwd: '/p' }, events), now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    console.info(`page brief of 40 edits with 100 KB paths: ${md.length} units`);
    expect(md.length).toBeLessThan(20_000);
    for (let i = 0; i < 40; i++) expect(body(pack, 'files')).toContain(`/file${i}.ts\` — edited`);
  });
});

describe('a secret is masked before any cut', () => {
  it('a key across the title’s cut is hidden whole', () => {
    const lead = 'Use this key to call the model API from the job: ';
    const detail = detailOf({ title: '', cwd: '/p' }, [u(`${lead}${KEY} and check it works.`)]);
    const pack = buildLocalPack({ detail, now: NOW });
    expect(pack.title).not.toContain('sk-proj');
    expect(pack.title.startsWith(lead.trim())).toBe(true);
  });

  it('a key across the cut of a later request, an error or a command is hidden whole', () => {
    const pad = (n: number) => 'word '.repeat(n);
    const detail = detailOf({ title: 'Keys', cwd: '/p' }, [
      u('Set up the nightly job with the new model.'),
      a('Setting it up.'),
      u(`Also ${pad(46)}${KEY} is the key for the later request part.`),
      a('Noted.'),
      { kind: 'tool', text: '', tool: 'Bash', command: `curl ${'x'.repeat(88)} -H ${KEY}` },
      { kind: 'result', text: `${pad(82)}${KEY} was refused`, is_error: true },
      u('Now run the job once and tell me what it prints.'),
    ]);
    const pack = buildLocalPack({ detail, now: NOW, lean: false });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    // Each of the three cuts falls a few characters into the key.
    const shown = md.replace(/\[REDACTED[^\]]*\]/g, '');
    for (const piece of ['sk-', 'Q7xv9LmN']) expect(shown).not.toContain(piece);
    expect(body(pack, 'goal')).toContain('Later the user also said:');
  });
});

describe('each secret is counted once', () => {
  it('one key shown in two parts of the pack, and twice in one, is one key found', { timeout: 60_000 }, async () => {
    const { hiddenSecrets } = await import('../src/pages/HandoffPage');
    const detail = detailOf({ title: 'Keys', cwd: '/p' }, [
      u(`Call the API with ${KEY} from the job. The key again: ${KEY}.`),
      a(`I used ${KEY} in the job.`),
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    expect(pack.blocks.find((b) => b.kind === 'goal')!.redactions).toBe(1);
    expect(hiddenSecrets(pack)).toBe(1);
  });
});
