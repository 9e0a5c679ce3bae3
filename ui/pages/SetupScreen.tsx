import { ShieldCheck } from "lucide-react";
import { useState, type FormEvent } from "react";
import { createUserWithPassword, hasMinimumPasswordLength, login, type SessionUser } from "../app/auth";
import { errorText } from "../db/ensureSupport";
import { completeSecuritySetup } from "../repositories/securitySettings";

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
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (!displayName.trim() || !username.trim()) {
      setMessage("Name und Benutzername sind erforderlich.");
      return;
    }
    if (!hasMinimumPasswordLength(password)) {
      setMessage("Das Administrator-Passwort muss mindestens 10 Zeichen haben.");
      return;
    }
    if (password !== repeat) {
      setMessage("Die Passwörter stimmen nicht überein.");
      return;
    }
    setMessage("");
    setBusy(true);
    try {
      await createUserWithPassword({ username, displayName, role: "admin", password });
      await completeSecuritySetup();
      const user = await login(username, password);
      if (!user) throw new Error("Administrator konnte nach Einrichtung nicht angemeldet werden.");
      onComplete(user);
    } catch (error) {
      console.error("Einrichtung des Administrators fehlgeschlagen:", error);
      setMessage(errorText(error));
      setBusy(false);
    }
  }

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
          <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoComplete="new-password" />
        </label>
        <label>
          Passwort wiederholen
          <input type="password" value={repeat} onChange={(e) => setRepeat(e.target.value)} autoComplete="new-password" />
        </label>
        <button type="submit" className="primary-button" disabled={busy}>
          Administrator anlegen &amp; Anmeldung aktivieren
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
