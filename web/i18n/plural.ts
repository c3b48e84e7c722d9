// The Polish plural rule: `one` for exactly 1; `few` when the last digit is
// 2, 3 or 4 and the last two digits are not 12, 13 or 14; `many` otherwise.
export function plural_pl<T>(n: number, one: T, few: T, many: T): T {
  if (n === 1) return one;
  const whole = Math.abs(Math.trunc(n));
  const last = whole % 10;
  const last_two = whole % 100;
  if (last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14)) return few;
  return many;
}
