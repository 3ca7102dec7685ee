// Token estimates and their display. Lengths count UTF-16 code units.

/** Characters divided by 3.8, rounded up (computed as ×5÷19 to stay exact). */
export function estimateTokens(text: string | null | undefined): number {
  if (!text) return 0;
  return Math.ceil((text.length * 5) / 19);
}

/** Whole number and one decimal of value ÷ unit, rounded half up, as "int.dec". */
export function oneDecimal(value: number, unit: number): string {
  const tenths = Math.round(value / (unit / 10));
  return `${Math.floor(tenths / 10)}.${tenths % 10}`;
}

export function formatTokens(value: number): string {
  if (!Number.isFinite(value)) return '∞';
  if (value >= 10_000_000) return `${Math.round(value / 1_000_000)}M`;
  if (value >= 1_000_000) return `${oneDecimal(value, 1_000_000)}M`;
  if (value >= 10_000) return `${Math.round(value / 1_000)}k`;
  if (value >= 1_000) return `${oneDecimal(value, 1_000)}k`;
  return String(value);
}

export function groupThousands(value: number): string {
  const n = Math.round(value);
  const digits = String(Math.abs(n));
  const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return n < 0 ? `-${grouped}` : grouped;
}
