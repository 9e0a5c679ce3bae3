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

// The database's own English texts ("UNIQUE constraint failed: …", "no such
// table: …") say nothing to a user on their own.
const DATABASE_TEXT =
  /constraint failed|no such (?:table|column|function)|database (?:table )?is locked|SQLITE_|syntax error|datatype mismatch|disk I\/O error|readonly database|database disk image is malformed|too many SQL variables|interrupted/i;

// A failure worded for the user: a German message passes as it is, a
// database text follows the given German sentence as its cause, and a
// failure without any text is the sentence alone.
export function failureSentence(error: unknown, sentence: string): string {
  if (error === undefined || error === null || (error instanceof Error && !error.message)) return sentence;
  const text = errorText(error).trim();
  if (text === "") return sentence;
  return DATABASE_TEXT.test(text) ? `${sentence} Ursache: ${text}` : text;
}
