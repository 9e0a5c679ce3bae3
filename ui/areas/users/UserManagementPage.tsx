import { Plus } from "lucide-react";
import { useState } from "react";
import { createUserWithPassword, getSessionUser, hasMinimumPasswordLength, requireSession, resetPasswordByAdmin } from "../../app/auth";
import { errorText } from "../../lib/errorText";
import { deactivateUser, setUserRole } from "./securitySettings";
import { listUsers, type AppUser } from "./users";
import { askText, StatusNote, useReloadingList } from "../../app/pageParts";

// Local users and their roles. Input goes through the browser's prompt dialog;
// what a user may do is checked again by the authentication service.

export function UserManagementPage() {
  const [message, setMessage] = useState("");
  const [users, reload] = useReloadingList(listUsers, "Benutzerliste konnte nicht geladen werden:", setMessage);
  const sessionUser = getSessionUser();
  const isAdmin = sessionUser?.role === "admin";

  async function createNewUser() {
    try {
      await requireSession("user_manage");
    } catch (error) {
      setMessage(errorText(error));
      return;
    }
    if (getSessionUser()?.role !== "admin") {
      setMessage("Nur Administratoren dürfen Benutzer anlegen.");
      return;
    }
    const username = askText("Benutzername");
    if (!username) return;
    const displayName = askText("Anzeigename", username) || username;
    const role = askText("Rolle: admin, accounting, approver oder employee", "employee") || "employee";
    const password = askText("Start-Passwort (mindestens 10 Zeichen)");
    if (!password || !hasMinimumPasswordLength(password)) {
      setMessage("Passwort muss mindestens 10 Zeichen lang sein.");
      return;
    }
    try {
      await createUserWithPassword({ username, displayName, role, password });
      await reload();
    } catch (error) {
      console.error("Benutzer konnte nicht angelegt werden:", error);
      setMessage(errorText(error));
    }
  }

  async function changeRole(user: AppUser) {
    if (getSessionUser()?.role !== "admin") return;
    const role = askText("Neue Rolle: admin, accounting, approver oder employee", user.role);
    if (!role) return;
    try {
      await setUserRole(user.id, role);
      await reload();
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  async function resetPassword(user: AppUser) {
    const temporary = askText("Temporäres Passwort (mindestens 10 Zeichen)");
    if (!temporary) return;
    try {
      await resetPasswordByAdmin(user.id, temporary);
      setMessage("Passwort zurückgesetzt. Beim nächsten Login ist ein Wechsel erforderlich.");
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  async function deactivate(user: AppUser) {
    try {
      await deactivateUser(user.id);
      await reload();
    } catch (error) {
      setMessage(errorText(error));
    }
  }

  return (
    <div>
      <div className="page-heading">
        <div>
          <h1>Benutzer &amp; Rollen</h1>
          <p>Administratoren verwalten lokale Benutzer und Berechtigungen.</p>
        </div>
        <button type="button" className="primary-button" onClick={() => void createNewUser()}>
          <Plus size={18} aria-hidden="true" /> Benutzer
        </button>
      </div>
      <StatusNote message={message} />
      <div className="table-card booking-table">
        <table>
          <thead>
            <tr>
              <th>Name</th>
              <th>Benutzer</th>
              <th>Rolle</th>
              <th>Letzte Anmeldung</th>
              <th aria-label="Aktionen" />
            </tr>
          </thead>
          <tbody>
            {users.map((user) => (
              <tr key={user.id}>
                <td>{user.displayName}</td>
                <td>{user.username}</td>
                <td>
                  <button type="button" className="link-button" onClick={() => void changeRole(user)}>
                    {user.role}
                  </button>
                </td>
                <td>{user.lastLoginAt || "–"}</td>
                <td>
                  {isAdmin && user.id !== sessionUser?.id && (
                    <div className="user-actions">
                      <button type="button" className="secondary-button" onClick={() => void resetPassword(user)}>
                        Passwort zurücksetzen
                      </button>
                      <button type="button" className="secondary-button" onClick={() => void deactivate(user)}>
                        Deaktivieren
                      </button>
                    </div>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
