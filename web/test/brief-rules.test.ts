// What is a rule that still binds: the user's own instruction or condition,
// not a question, a belief, a line of a pasted plan, nor a restraint a later
// request lifted. The back end's BriefRules tests hold the same table.

import { describe, expect, it } from 'vitest';
import { extractRules } from '../src/lib/analysis';

describe('rules that still bind', () => {
  it.each<[string, string[], string[]]>([
    ['a question without its mark', ['是不是应该换一个student模型', 'Should we always use the staging database'], []],
    ['a belief about what can be done', ['You should be able to search directly in the docs folder.'], []],
    ['an expectation', ['This should work now with the new build flags.'], []],
    [
      'a pasted plan with labels',
      ['Here is my plan\n1. Target Outcome: the app must start in under a second\n2. Verify: always run the smoke test\nScope: only the loader'],
      [],
    ],
    ['a condition set on the assistant', ['Ask me again before declaring victory.'], ['Ask me again before declaring victory']],
    ['a restraint a later request lifts', ["Don't write any code yet.", 'Implement dataset.py with the loader.'], []],
    ['an example asked for, then the work', ['For block 1 only an example snippet would do.', "Great, let's start implementing block 2."], []],
    ['a restraint that stays', ["Don't write any code yet.", 'Explain the dataset layout first.'], ["Don't write any code yet"]],
    ['a rule that is no restraint stays', ['Never push to main.', 'Implement dataset.py with the loader.'], ['Never push to main']],
    ['a folder rule the last request changes', ['Always keep the scripts in tools/.', 'Add the new backup script to scripts/ this time.'], []],
    ['a folder rule the last request changes, named as a folder', ['Always put the scripts in the tools folder.', 'Now move them to the `bin` folder.'], []],
    ['a folder rule the last request keeps', ['Always keep the scripts in tools/.', 'Add a backup script to ./tools/ as well.'], ['Always keep the scripts in tools/']],
    ['a folder rule the last request does not speak of', ['Always keep the scripts in tools/.', 'Add a backup script.'], ['Always keep the scripts in tools/']],
    ['a folder rule in the last request itself', ['Add a backup script. Always keep the scripts in tools/.'], ['Always keep the scripts in tools/']],
  ])('%s', (_name, texts, want) => expect(extractRules(texts)).toEqual(want));
});
