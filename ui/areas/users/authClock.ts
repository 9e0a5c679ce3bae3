// The one source of "now" for sign-in, lockout and sessions. Lock ends, idle
// limits and the time stamps they are compared with must all come from the same
// clock, or a test that moves time would compare two different clocks.
//
// Tests set a function with `setClock`. Tests of whole pages, which cannot
// reach a module, may store a shift in milliseconds under the session-storage
// key below; it is read only when it exists and is ignored unless it is a
// number. The shipped interface never reads it: anyone could otherwise move
// the clock past a lock. The build replaces the flag with false, and the
// reader then drops out of the bundle.

declare const __LASURO_TEST_CLOCK__: boolean | undefined;

export const TEST_NOW_OFFSET_KEY = "lasuro.test.now-offset-ms";

let clock: (() => number) | null = null;

export function setClock(next: (() => number) | null): void {
  clock = next;
}

function storedOffsetMs(): number {
  if (typeof __LASURO_TEST_CLOCK__ === "undefined" || !__LASURO_TEST_CLOCK__) return 0;
  try {
    if (typeof window === "undefined" || !window.sessionStorage) return 0;
    const text = window.sessionStorage.getItem(TEST_NOW_OFFSET_KEY);
    if (text === null) return 0;
    const offset = Number(text);
    return Number.isFinite(offset) ? offset : 0;
  } catch {
    return 0;
  }
}

export function authNowMs(): number {
  return clock ? clock() : Date.now() + storedOffsetMs();
}

export function authNowIso(): string {
  return new Date(authNowMs()).toISOString();
}
