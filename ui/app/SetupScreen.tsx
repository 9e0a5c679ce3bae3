import { ShieldCheck } from "lucide-react";
import { useState } from "react";
import { createUserWithPassword, hasMinimumPasswordLength, login, type SessionUser } from "../areas/users/auth";
import { completeSecuritySetup } from "../areas/users/securitySettings";
import { ErrorAlert } from "../components/pageParts";
import { PasswordInput, useSubmitAttempt } from "./signInForm";

// First start: creates the administrator, makes sign-in mandatory and signs the
// new administrator in. Steps already done stay done when a later one fails.

export interface SetupScreenProps {
  onComplete: (user: SessionUser) => void;
}

export function SetupScreen({ onComplete }: SetupScreenProps) {
  const [displayName, setDisplayName] = useState("Administrator");
  const [username, setUsername] = useState("admin");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const { message, busy, submitWith } = useSubmitAttempt("Einrichtung des Administrators fehlgeschlagen:");

  function refusal(): string {
    if (!displayName.trim() || !username.trim()) return "Name und Benutzername sind erforderlich.";
    if (!hasMinimumPasswordLength(password)) return "Das Administrator-Passwort muss mindestens 10 Zeichen haben.";
    if (password !== repeat) return "Die Passwörter stimmen nicht überein.";
    return "";
  }

  const submit = submitWith(refusal, async () => {
    await createUserWithPassword({ username, displayName, role: "admin", password });
    await completeSecuritySetup();
    const user = await login(username, password);
    if (!user) throw new Error("Administrator konnte nach Einrichtung nicht angemeldet werden.");
    onComplete(user);
  });

  return (
    <div className="login-shell">
      <form className="setup-card" onSubmit={submit}>
        <ShieldCheck size={34} aria-hidden="true" />
        <h2>Lasuro-Ruvuva einrichten</h2>
        <p>Beim ersten Start wird das Administratorkonto angelegt. Danach ist die Anmeldung verpflichtend.</p>
        <label>
          Anzeigename
          <input value={displayName} onChange={(e) => setDisplayName(e.target.value)} autoComplete="name" />
        </label>
        <label>
          Benutzername
          <input value={username} onChange={(e) => setUsername(e.target.value)} autoComplete="username" />
        </label>
        <label>
          Passwort
          <PasswordInput value={password} onChange={setPassword} autoComplete="new-password" />
        </label>
        <label>
          Passwort wiederholen
          <PasswordInput value={repeat} onChange={setRepeat} autoComplete="new-password" />
        </label>
        <button type="submit" className="primary-button" disabled={busy}>
          Administrator anlegen &amp; Anmeldung aktivieren
        </button>
        <ErrorAlert message={message} />
      </form>
    </div>
  );
}
