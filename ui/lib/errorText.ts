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
