import { useState } from "react";
import { changePasswordAndClearFlag, type SessionUser } from "../areas/users/auth";
import { ErrorAlert } from "../components/pageParts";
import { PasswordInput, useSubmitAttempt } from "./signInForm";

export interface ForcedPasswordChangeScreenProps {
  user: SessionUser;
  onChanged: () => void;
}

export function ForcedPasswordChangeScreen({ user, onChanged }: ForcedPasswordChangeScreenProps) {
  const [temporary, setTemporary] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const { message, busy, submitWith } = useSubmitAttempt("Passwortwechsel fehlgeschlagen:");

  const submit = submitWith(
    () => (next !== repeat ? "Neue Passwörter stimmen nicht überein." : ""),
    async () => {
      await changePasswordAndClearFlag(user, temporary, next);
      onChanged();
    },
  );

  return (
    <div className="login-shell">
      <form className="setup-card" onSubmit={submit}>
        <h2>Passwort ändern</h2>
        <p>Ein Administrator hat Ihr Passwort zurückgesetzt. Bitte vergeben Sie jetzt ein eigenes Passwort.</p>
        <PasswordInput placeholder="Temporäres Passwort" value={temporary} onChange={setTemporary} autoComplete="current-password" />
        <PasswordInput placeholder="Neues Passwort" value={next} onChange={setNext} autoComplete="new-password" />
        <PasswordInput placeholder="Neues Passwort wiederholen" value={repeat} onChange={setRepeat} autoComplete="new-password" />
        <button type="submit" className="primary-button" disabled={busy}>
          Passwort speichern
        </button>
        <ErrorAlert message={message} />
      </form>
    </div>
  );
}
