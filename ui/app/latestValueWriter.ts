// Stores a setting that a control changes at every keystroke. Writes run one
// after another, never side by side, and while one runs only the newest
// waiting value is kept: the value stored last is always the value changed
// last, however the database orders concurrent statements.

export type LatestValueWriter<T> = {
  // Resolves once this value, or a newer one that replaced it, is stored;
  // rejects with the failure of the write that was meant to store it.
  (value: T): Promise<void>;
  // Resolves when nothing is running or waiting.
  idle(): Promise<void>;
};

interface Waiting<T> {
  value: T;
  settle: Array<{ resolve: () => void; reject: (error: unknown) => void }>;
}

export function createLatestValueWriter<T>(store: (value: T) => Promise<void>): LatestValueWriter<T> {
  let running: Promise<void> | null = null;
  let waiting: Waiting<T> | null = null;

  // `running` is cleared in the same turn as the last look at `waiting`, so a
  // value arriving afterwards starts a fresh run instead of being stranded.
  const drain = async (): Promise<void> => {
    try {
      while (waiting) {
        const batch = waiting;
        waiting = null;
        try {
          await store(batch.value);
          for (const s of batch.settle) s.resolve();
        } catch (error) {
          for (const s of batch.settle) s.reject(error);
        }
      }
    } finally {
      running = null;
    }
  };

  const write = ((value: T) =>
    new Promise<void>((resolve, reject) => {
      if (waiting) {
        waiting.value = value;
        waiting.settle.push({ resolve, reject });
      } else {
        waiting = { value, settle: [{ resolve, reject }] };
      }
      if (!running) running = drain();
    })) as LatestValueWriter<T>;

  write.idle = async () => {
    while (running) await running;
  };
  return write;
}
