import { beforeEach } from "vitest";

// The database of the tests (better-sqlite3) and the command-line twin of the
// native commands answer synchronously, so a test file whose steps only await
// them runs as one long task: its worker's event loop gets no turn for the
// whole file (a minute on a busy machine), and Vitest's own messages to the
// worker time out meanwhile ("Timeout calling onTaskUpdate"). Each test
// starts after one turn. The timer function is the real one, taken before any
// test can replace it with a fake.
const turn = globalThis.setImmediate;

beforeEach(() => new Promise<void>((resolve) => turn(() => resolve())));
