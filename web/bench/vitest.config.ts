// Benchmarks of the page's hand-off work; run with `npm run bench`, which
// generates the recorded session first. They print figures and assert
// nothing about time.
import { defineConfig } from 'vitest/config';
import base from '../vite.config';

export default defineConfig({
  ...base,
  test: { ...base.test, include: ['bench/**/*.run.{ts,tsx}'], testTimeout: 600_000 },
});
