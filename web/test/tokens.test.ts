import { describe, expect, it } from 'vitest';
import { estimateTokens, formatTokens, groupThousands } from '../src/lib/tokens';

describe('estimateTokens', () => {
  it.each([
    ['', 0],
    ['a'.repeat(38), 10],
    ['a'.repeat(39), 11],
    ['a', 1],
    ['😀'.repeat(19), 10], // 38 UTF-16 units
  ])('%j → %i', (text, tokens) => expect(estimateTokens(text)).toBe(tokens));

  it('treats an absent text as empty', () => {
    expect(estimateTokens(undefined)).toBe(0);
    expect(estimateTokens(null)).toBe(0);
  });

  it('is the fewest tokens that cover the text at 3.8 characters each', () => {
    // The smallest t with t × 3.8 ≥ n, checked in whole numbers: 19t ≥ 5n > 19(t − 1).
    for (let n = 0; n < 5000; n++) {
      const t = estimateTokens('x'.repeat(n));
      expect(19 * t).toBeGreaterThanOrEqual(5 * n);
      expect(5 * n).toBeGreaterThan(19 * (t - 1));
    }
  });
});

describe('formatTokens', () => {
  it.each([
    [Infinity, '∞'],
    [NaN, '∞'],
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [1250, '1.3k'],
    [1450, '1.5k'],
    [9999, '10.0k'],
    [10000, '10k'],
    [10500, '11k'],
    [999999, '1000k'],
    [1000000, '1.0M'],
    [1450000, '1.5M'],
    [9999999, '10.0M'],
    [12500000, '13M'],
  ])('%d → %s', (value, text) => expect(formatTokens(value)).toBe(text));
});

describe('groupThousands', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1 000'],
    [1234567, '1 234 567'],
    [999.5, '1 000'],
    [12.4, '12'],
  ])('%d → %s', (value, text) => expect(groupThousands(value)).toBe(text));
});
