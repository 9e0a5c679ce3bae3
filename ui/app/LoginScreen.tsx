import { LogIn } from "lucide-react";
import { useState } from "react";
import { login, type SessionUser } from "../areas/users/auth";
import { appVersion, logoAssetPath } from "./version";
import { ErrorAlert } from "../components/pageParts";
import { PasswordInput, useSubmitAttempt } from "./signInForm";

export interface LoginScreenProps {
  // Awaited, so that a failure of what follows the sign-in (reading the
  // forced-change mark) shows here instead of leaving the screen.
  onSignedIn: (user: SessionUser) => Promise<void> | void;
}

export function LoginScreen({ onSignedIn }: LoginScreenProps) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const { message, busy, submitWith } = useSubmitAttempt("Anmeldung fehlgeschlagen:");

  const submit = submitWith(
    () => "",
    async () => {
      const user = await login(username, password);
      if (!user) return "Benutzername oder Passwort ist falsch.";
      await onSignedIn(user);
    },
  );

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
        <PasswordInput placeholder="Passwort" value={password} onChange={setPassword} autoComplete="current-password" />
        <button type="submit" className="primary-button" disabled={busy}>
          <LogIn size={18} aria-hidden="true" />
          Anmelden
        </button>
        <ErrorAlert message={message} />
        <div className="login-version">
          <strong>Lasuro-Ruvuva v1.00</strong>
          <span>Interne Version {appVersion}</span>
        </div>
      </form>
    </div>
  );
}
