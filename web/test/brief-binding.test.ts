// The shapes of rules that still bind, the usage limit, the requests after
// the goal, the title's cut and the names the mask leaves
// (tests/fixtures/briefs/shapes-binding.json): the page's brief chooses the
// facts the automatic writer's test stored beside its goldens.

import { describeShapes } from './briefShapes';

describeShapes(
  'both brief writers choose the same facts for rules, limits, later requests and masks',
  'shapes-binding.json',
  'shapes-binding.facts.json',
);
