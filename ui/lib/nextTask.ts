// Resolves once the window has had its turn: input, timers and painting run
// between two long steps of work on the page's thread (an awaited promise
// alone would not let them).
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Window time for a long run of small steps: `due()` tells, without
// waiting, whether the work since the last turn has taken `budgetMs`;
// `turn()` gives the window its turn and starts the next stretch. So the
// window answers between stretches of that length, without a pause (and a
// timer's few milliseconds) after every step, and a short run never waits.
export function taskBudget(budgetMs: number, pause: () => Promise<void> = nextTask) {
  let since = performance.now();
  return {
    due: () => performance.now() - since >= budgetMs,
    turn: async () => {
      await pause();
      since = performance.now();
    },
  };
}

// A reading written as steps (a generator yielding where the window may get
// its turn), run to its end at once ...
export function runSteps<T>(steps: Generator<void, T, void>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

// ... or in stretches of about `stepMs`, the window answering between them.
export async function runStepsPaused<T>(steps: Generator<void, T, void>, stepMs = 50, pause: () => Promise<void> = nextTask): Promise<T> {
  const budget = taskBudget(stepMs, pause);
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
    if (budget.due()) await budget.turn();
  }
}
