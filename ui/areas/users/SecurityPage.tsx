import { KeyRound, ShieldAlert } from "lucide-react";
import { useState } from "react";
import { changePassword, getSessionUser, NOT_SIGNED_IN_TEXT } from "./auth";
import { errorText } from "../../lib/errorText";
import { listSecurityEvents } from "./loginSecurity";
import { StatusNote, useReloadingList } from "../../components/pageParts";
import { useUnsavedChanges } from "../../components/unsavedChanges";
import { PasswordEntry, UserFormDialog } from "./userDialogs";

// The own password, the lockout rule and the security log.

interface PasswordForm {
  current: string;
  next: string;
  repeat: string;
}

// The form opens empty: nothing typed is ever kept to compare with.
const EMPTY_PASSWORD_FORM: PasswordForm = { current: "", next: "", repeat: "" };

export function SecurityPage() {
  const [message, setMessage] = useState("");
  const [events, reload] = useReloadingList(listSecurityEvents, "Sicherheitsprotokoll konnte nicht geladen werden:", setMessage);
  const [form, setForm] = useState<PasswordForm | null>(null);
  const [formMessage, setFormMessage] = useState("");
  const [busy, setBusy] = useState(false);

  // True once the password is changed and the form closed.
  async function changeOwnPassword(entered: PasswordForm): Promise<boolean> {
    if (entered.repeat !== entered.next) {
      setFormMessage("Neue Passwörter stimmen nicht überein.");
      return false;
    }
    const user = getSessionUser();
    if (!user) {
      setFormMessage(NOT_SIGNED_IN_TEXT);
      return false;
    }
    setBusy(true);
    try {
      await changePassword(user, entered.current, entered.next);
    } catch (error) {
      setFormMessage(errorText(error));
      return false;
    } finally {
      setBusy(false);
    }
    setForm(null);
    setFormMessage("");
    setMessage("Passwort geändert.");
    await reload();
    return true;
  }

  const unsaved = useUnsavedChanges({
    dirty: () => form !== null && (form.current !== "" || form.next !== "" || form.repeat !== ""),
    save: () => (form ? changeOwnPassword(form) : Promise.resolve(true)),
    what: "Ihrem Passwort",
  });
  const closeForm = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setForm(null);
      setFormMessage("");
    });
  };
  const set = (field: keyof PasswordForm) => (value: string) => setForm((current) => current && { ...current, [field]: value });

  return (
    <div>
      <div className="page-heading">
        <div>
          <h1>Sicherheit</h1>
          <p>Anmeldung, Kontoschutz und Sicherheitsereignisse.</p>
        </div>
        <button
          type="button"
          className="primary-button"
          onClick={() => {
            setFormMessage("");
            setForm(EMPTY_PASSWORD_FORM);
          }}
        >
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
      {form && (
        <UserFormDialog
          title="Passwort ändern"
          message={formMessage}
          saveLabel="Passwort speichern"
          busy={busy}
          onSave={() => void changeOwnPassword(form)}
          onClose={closeForm}
        >
          <PasswordEntry label="Aktuelles Passwort" value={form.current} onChange={set("current")} autoComplete="current-password" autoFocus />
          <PasswordEntry label="Neues Passwort (mindestens 10 Zeichen)" value={form.next} onChange={set("next")} autoComplete="new-password" />
          <PasswordEntry label="Neues Passwort wiederholen" value={form.repeat} onChange={set("repeat")} autoComplete="new-password" />
        </UserFormDialog>
      )}
      {unsaved.prompt}
    </div>
  );
}
