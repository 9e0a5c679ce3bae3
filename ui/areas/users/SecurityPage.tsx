import { KeyRound, ShieldAlert } from "lucide-react";
import { useState } from "react";
import { changePassword, getSessionUser, NOT_SIGNED_IN_TEXT } from "./auth";
import { errorText } from "../../lib/errorText";
import { listSecurityEvents } from "./loginSecurity";
import { askText, StatusNote, useReloadingList } from "../../components/pageParts";

// The own password, the lockout rule and the security log.

export function SecurityPage() {
  const [message, setMessage] = useState("");
  const [events, reload] = useReloadingList(listSecurityEvents, "Sicherheitsprotokoll konnte nicht geladen werden:", setMessage);

  async function changeOwnPassword() {
    const current = askText("Aktuelles Passwort");
    if (current === null) return;
    const next = askText("Neues Passwort (mindestens 10 Zeichen)");
    if (!next) return;
    const repeat = askText("Neues Passwort wiederholen");
    if (repeat !== next) {
      setMessage("Neue Passwörter stimmen nicht überein.");
      return;
    }
    const user = getSessionUser();
    if (!user) {
      setMessage(NOT_SIGNED_IN_TEXT);
      return;
    }
    try {
      await changePassword(user, current, next);
      setMessage("Passwort geändert.");
      await reload();
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  return (
    <div>
      <div className="page-heading">
        <div>
          <h1>Sicherheit</h1>
          <p>Anmeldung, Kontoschutz und Sicherheitsereignisse.</p>
        </div>
        <button type="button" className="primary-button" onClick={() => void changeOwnPassword()}>
          <KeyRound size={18} aria-hidden="true" /> Passwort ändern
        </button>
      </div>
      <StatusNote message={message} />
      <div className="security-cards">
        <div className="stat-card">
          <div>
            <strong>5</strong>
            <p>Fehlversuche bis Sperre</p>
          </div>
        </div>
        <div className="stat-card">
          <div>
            <strong>15 Min.</strong>
            <p>automatische Sperrdauer</p>
          </div>
        </div>
      </div>
      <div className="table-card section-gap">
        <div className="table-toolbar">
          <h3>Sicherheitsprotokoll</h3>
        </div>
        <table>
          <thead>
            <tr>
              <th>Zeit</th>
              <th>Benutzer</th>
              <th>Ereignis</th>
              <th>Detail</th>
            </tr>
          </thead>
          <tbody>
            {events.map((event) => (
              <tr key={event.id}>
                <td>{event.createdAt}</td>
                <td>{event.username || "–"}</td>
                <td>{event.eventType}</td>
                <td>{event.detail}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="info-box">
        <ShieldAlert size={18} aria-hidden="true" />{" "}
        Passwörter werden von der nativen Schicht mit Argon2id gehasht. Passwörter, die noch mit dem älteren
        browserseitigen Verfahren gespeichert sind, werden bei der nächsten erfolgreichen Anmeldung automatisch auf
        Argon2id umgestellt. Privilegierte Aktionen lassen zusätzlich die native Schicht anhand der Benutzerrolle
        entscheiden.
      </div>
    </div>
  );
}
