// Resolves once the window has had its turn: input, timers and painting run
// between two long steps of work on the page's thread (an awaited promise
// alone would not let them).
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
