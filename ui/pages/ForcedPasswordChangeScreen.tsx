import { useState, type FormEvent } from "react";
import { changePasswordAndClearFlag, type SessionUser } from "../app/auth";
import { errorText } from "../db/ensureSupport";

export interface ForcedPasswordChangeScreenProps {
  user: SessionUser;
  onChanged: () => void;
}

export function ForcedPasswordChangeScreen({ user, onChanged }: ForcedPasswordChangeScreenProps) {
  const [temporary, setTemporary] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (next !== repeat) {
      setMessage("Neue Passwörter stimmen nicht überein.");
      return;
    }
    setBusy(true);
    setMessage("");
    try {
      await changePasswordAndClearFlag(user, temporary, next);
      onChanged();
    } catch (error) {
      console.error("Passwortwechsel fehlgeschlagen:", error);
      setMessage(errorText(error));
      setBusy(false);
    }
  }

  return (
    <div className="login-shell">
      <form className="setup-card" onSubmit={submit}>
        <h2>Passwort ändern</h2>
        <p>Ein Administrator hat Ihr Passwort zurückgesetzt. Bitte vergeben Sie jetzt ein eigenes Passwort.</p>
        <input
          type="password"
          placeholder="Temporäres Passwort"
          value={temporary}
          onChange={(e) => setTemporary(e.target.value)}
          autoComplete="current-password"
        />
        <input
          type="password"
          placeholder="Neues Passwort"
          value={next}
          onChange={(e) => setNext(e.target.value)}
          autoComplete="new-password"
        />
        <input
          type="password"
          placeholder="Neues Passwort wiederholen"
          value={repeat}
          onChange={(e) => setRepeat(e.target.value)}
          autoComplete="new-password"
        />
        <button type="submit" className="primary-button" disabled={busy}>
          Passwort speichern
        </button>
        {message && (
          <div className="error-box" role="alert">
            {message}
          </div>
        )}
      </form>
    </div>
  );
}
