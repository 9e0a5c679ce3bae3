// IBAN and BIC checks shared by the payment checks and the credit transfer
// file. Both work on the normalised form, which is also the form written to
// the file: a bank reads what was checked, not what was typed.

// White space removed and upper-cased: "de89 3704…" becomes "DE893704…";
// a BIC is written the same way, and "" stays "" (no BIC given).
export function normalizeIban(value: string | null | undefined): string {
  return (value ?? "").replace(/\s+/g, "").toUpperCase();
}

export const normalizeBic = normalizeIban;

const IBAN_SHAPE = /^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$/;

// ISO 13616: the first four characters moved to the end, letters as 10…35,
// the number modulo 97 must be 1. Computed digit by digit, because the
// number has up to 70 digits.
export function isValidIban(value: string | null | undefined): boolean {
  const iban = normalizeIban(value);
  if (!IBAN_SHAPE.test(iban)) return false;
  const rearranged = iban.slice(4) + iban.slice(0, 4);
  let remainder = 0;
  for (const ch of rearranged) {
    const code = ch.charCodeAt(0);
    const digits = code >= 65 ? String(code - 55) : ch;
    for (const digit of digits) remainder = (remainder * 10 + (digit.charCodeAt(0) - 48)) % 97;
  }
  return remainder === 1;
}

// The BIC pattern of the pain.001.001.03 schema (BICIdentifier).
const BIC_PATTERN = /^[A-Z]{6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3})?$/;

export function isValidBic(normalized: string): boolean {
  return BIC_PATTERN.test(normalized);
}

// No BIC is fine (the file then says NOTPROVIDED); a given one must fit the
// schema once spaces are gone and letters are upper-cased.
export function isAcceptableBic(value: string | null | undefined): boolean {
  const normalized = normalizeBic(value);
  return normalized === "" || isValidBic(normalized);
}
