import { LogIn } from "lucide-react";
import { useState, type FormEvent } from "react";
import { login, type SessionUser } from "../app/auth";
import { appVersion, logoAssetPath } from "../app/version";
import { errorText } from "../db/ensureSupport";

export interface LoginScreenProps {
  // Awaited, so that a failure of what follows the sign-in (reading the
  // forced-change mark) shows here instead of leaving the screen.
  onSignedIn: (user: SessionUser) => Promise<void> | void;
}

export function LoginScreen({ onSignedIn }: LoginScreenProps) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setMessage("");
    try {
      const user = await login(username, password);
      if (!user) {
        setMessage("Benutzername oder Passwort ist falsch.");
        setBusy(false);
        return;
      }
      await onSignedIn(user);
    } catch (error) {
      console.error("Anmeldung fehlgeschlagen:", error);
      setMessage(errorText(error));
      setBusy(false);
    }
  }

  return (
    <div className="login-shell">
      <form className="login-card" onSubmit={submit}>
        <img className="login-logo" src={logoAssetPath} alt="Lasuro-Ruvuva" />
        <h2>Willkommen bei Lasuro-Ruvuva</h2>
        <p>Bitte anmelden</p>
        <input
          placeholder="Benutzername"
          value={username}
          onChange={(e) => setUsername(e.target.value)}
          autoComplete="username"
          autoFocus
        />
        <input
          type="password"
          placeholder="Passwort"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          autoComplete="current-password"
        />
        <button type="submit" className="primary-button" disabled={busy}>
          <LogIn size={18} aria-hidden="true" />
          Anmelden
        </button>
        {message && (
          <div className="error-box" role="alert">
            {message}
          </div>
        )}
        <div className="login-version">
          <strong>Lasuro-Ruvuva v1.00</strong>
          <span>Interne Version {appVersion}</span>
        </div>
      </form>
    </div>
  );
}
