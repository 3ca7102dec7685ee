// The shapes read beside real sessions (tests/fixtures/briefs/shapes-real.json,
// the Roo Code and aider ones as their readers give them): the page's brief
// chooses the facts the automatic writer's test stored beside its goldens,
// every rendered fact among them.

import { describeShapes } from './briefShapes';

describeShapes('both brief writers render the same facts of real sessions', 'shapes-real.json', 'shapes-real.facts.json');
