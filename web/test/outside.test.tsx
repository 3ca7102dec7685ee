// @vitest-environment happy-dom
// The frame in a development build opened in a browser, without the program.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, expect, it } from 'vitest';
import { TopBar } from '../src/frame/TopBar';

afterEach(cleanup);

it('offers no "Quit Zelto" outside the program', () => {
  render(<TopBar />);
  fireEvent.click(screen.getByRole('button', { name: 'More' }));
  expect(screen.getAllByRole('menuitem').map((e) => e.textContent)).toEqual(['Activity', 'Projects', 'Settings']);
});
