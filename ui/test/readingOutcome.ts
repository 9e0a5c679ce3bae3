// What a reading of a file gives, or the message refusing it: so two
// readings of one file compare as plain values.
export function readingOutcome(read: () => unknown): { read: unknown } | { refused: string } {
  try {
    return { read: read() };
  } catch (error) {
    return { refused: error instanceof Error ? error.message : String(error) };
  }
}
