import type { SessionSummary } from '../api/types';
import { useClock } from '../components/shared';
import { nextTopBarChange, stoppedWithin } from '../lib/home';

const ONE_HOUR = 3_600_000;

/**
 * The glow behind the panel: red on Home while a chat stopped at its limit
 * within the hour and still waits. The hour runs out with no file changing,
 * so the glow is drawn again by the clock.
 */
export function Glow({ home, sessions }: { home: boolean; sessions: SessionSummary[] }) {
  const now = useClock((n) => (home ? nextTopBarChange(sessions, ONE_HOUR, n) : null));
  const alert = home && stoppedWithin(sessions, ONE_HOUR, now);
  return <div class={`glow${alert ? ' alert' : ''}`} aria-hidden="true" />;
}
