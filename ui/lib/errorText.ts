// The cause of a failure as text, for the part after a German prefix
// ("Speichern fehlgeschlagen: …"). The host answers a failed plugin command
// with the database's plain message text, native commands with an object
// carrying a message, and the Node test plugin throws an Error with the same
// text; each reads the same here.
export function errorText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return String(error);
}

// A failure as the user reads it: its own message text passed on as it is,
// a database's or a tool's English text included (it names what went wrong
// more exactly than any sentence of ours), or the given German sentence when
// the failure carries no text at all.
export function failureSentence(error: unknown, sentence: string): string {
  if (error === undefined || error === null || (error instanceof Error && !error.message)) return sentence;
  const text = errorText(error).trim();
  return text === "" ? sentence : text;
}
