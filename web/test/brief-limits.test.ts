// The page's brief says a chat stopped at its usage limit only when the
// chat's own limit state says so, and quotes the limit notice as a person
// reads it.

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

describe('the usage limit', () => {
  it('an assistant that speaks of its limit did not stop at it', () => {
    const words = 'I am approaching my usage limit, so here is what is left: the export button.';
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: words }, [
      u('Add a CSV export to the report page.'),
      a(words),
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    expect(body(pack, 'state')).not.toContain('It hit its usage limit');
    expect(md).not.toContain('stopped at its usage limit');
  });

  it('a stamped notice reads as a person says it', () => {
    const note = 'Claude AI usage limit reached|1797349150';
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: note, resets_at: 1_797_349_150_000 }, [
      u('Add a CSV export to the report page.'),
      a('Adding the button now.'),
      { kind: 'error', text: note },
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    // The page's tests run in Berlin time.
    expect(body(pack, 'state')).toContain('It hit its usage limit (“usage limit reached; back at 4:39 PM”).');
    expect(md).not.toContain('1797349150');
    expect(md).toContain('stopped at its usage limit');
  });

  it.each<[string, string | null, string]>([
    ['Claude usage limit reached.', null, 'It hit its usage limit.'],
    ['You’ve hit your limit · resets 3pm', null, 'It hit its usage limit (“You’ve hit your limit · resets 3pm”).'],
  ])('the notice %j is kept as written', (note, _, line) => {
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: note }, [u('Add a CSV export.'), { kind: 'error', text: note }]);
    expect(body(buildLocalPack({ detail, now: NOW }), 'state')).toContain(line);
  });
});
