import { describe, expect, it } from 'vitest';
import { amountInWords, filterAmount } from './amountWords';

describe('amount field', () => {
  it.each([
    ['1,234.567', '1234.56'],
    ['12.', '12.'],
    ['abc', ''],
    ['1.2.3', '1.23'],
    ['¥ 80', '80'],
  ])('typing %s keeps %s', (typed, kept) => {
    expect(filterAmount(typed)).toBe(kept);
  });
});

describe('amount in capital numerals', () => {
  it.each([
    ['0', '零元整'],
    ['0.5', '零元伍角'],
    ['0.05', '零元零伍分'],
    ['10', '壹拾元整'],
    ['12.30', '壹拾贰元叁角'],
    ['1005', '壹仟零伍元整'],
    ['100010', '壹拾万零壹拾元整'],
    ['100000001', '壹亿零壹元整'],
    ['1000000000000', '壹万亿元整'],
    ['1234.56', '壹仟贰佰叁拾肆元伍角陆分'],
    ['007', '柒元整'],
    ['20000000', '贰仟万元整'],
    ['10203', '壹万零贰佰零叁元整'],
    ['1000100', '壹佰万零壹佰元整'],
  ])('%s reads %s', (amount, words) => {
    expect(amountInWords(amount)).toBe(words);
  });

  it.each(['12.', '', '.5', '1.234', '12345678901234567'])('%s gives no words', (amount) => {
    expect(amountInWords(amount)).toBe('');
  });
});
