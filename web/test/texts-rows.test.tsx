// @vitest-environment happy-dom
// Counted texts read right for one, and a chip row that is cut says it scrolls.
import { cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { useScrollHint } from '../src/components/shared';
import { texts } from '../src/texts';

afterEach(cleanup);

describe('counted texts', () => {
  it.each([
    [texts.handoffPage.moreDetails(1, ['Chat summary']), '1 more detail — chat summary'],
    [texts.handoffPage.moreDetails(4, ['Problems it hit', 'Its plan', 'Commands it ran', 'Chat summary']), '4 more details — problems it hit, its plan…'],
    [texts.projects.uncommitted(1), '1 uncommitted change'],
    [texts.projects.uncommitted(3), '3 uncommitted changes'],
    [texts.projects.files(1), '1 file'],
    [texts.projects.files(2), '2 files'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });

  it('an export is not “handed over to” anyone', () => {
    expect(texts.continueDialog.exportDone('copy')).toBe('Handoff copied');
    expect(texts.continueDialog.exportDone('file')).toBe('Handoff saved');
    expect(texts.continueDialog.exportDone('blog')).toBe('Blog draft ready');
  });
});

function Row() {
  const ref = useScrollHint<HTMLDivElement>();
  return (
    <div ref={ref} class="chips" data-testid="row">
      <button type="button">All</button>
    </div>
  );
}

describe('a chip row', () => {
  const size = (el: HTMLElement, scrollWidth: number, clientWidth: number) => {
    Object.defineProperty(el, 'scrollWidth', { configurable: true, value: scrollWidth });
    Object.defineProperty(el, 'clientWidth', { configurable: true, value: clientWidth });
  };

  it('is marked on the side where it is cut, and not when it fits', () => {
    const { getByTestId } = render(<Row />);
    const row = getByTestId('row');
    size(row, 300, 300);
    fireEvent.scroll(row);
    expect(row.className).toBe('chips');
    size(row, 600, 300);
    fireEvent.scroll(row);
    expect(row.classList.contains('more-right')).toBe(true);
    expect(row.classList.contains('more-left')).toBe(false);
    row.scrollLeft = 300;
    fireEvent.scroll(row);
    expect(row.classList.contains('more-left')).toBe(true);
  });
});
