import { Plus } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { createUserWithPassword, getSessionUser, hasMinimumPasswordLength, requireSession, resetPasswordByAdmin } from "./auth";
import { errorText } from "../../lib/errorText";
import { deactivateUser, setUserRole } from "./securitySettings";
import { listUsers, type AppUser } from "./users";
import { askText, StatusNote, useReloadingList } from "../../components/pageParts";
import { formatDisplayDateTime } from "../../lib/format";

// Local users and their roles. Input goes through the browser's prompt dialog;
// what a user may do is checked again by the authentication service.

const userId = (user: AppUser) => user.id;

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

  // The columns keep their identity while the signed-in user stays; their
  // buttons call the latest handlers.
  const handlers = useRef({ changeRole, resetPassword, deactivate });
  handlers.current = { changeRole, resetPassword, deactivate };
  const sessionUserId = sessionUser?.id;
  const columns = useMemo<ListTableColumn<AppUser>[]>(
    () => [
      { header: "Name", cell: (user) => user.displayName, title: (user) => user.displayName },
      { header: "Benutzer", cell: (user) => user.username, title: (user) => user.username },
      {
        header: "Rolle",
        width: "110px",
        cell: (user) => (
          <button type="button" className="link-button" onClick={() => void handlers.current.changeRole(user)}>
            {user.role}
          </button>
        ),
      },
      { header: "Letzte Anmeldung", width: "215px", cell: (user) => (user.lastLoginAt ? formatDisplayDateTime(user.lastLoginAt) : "–") },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "350px",
        kind: "actions",
        cell: (user) =>
          isAdmin && user.id !== sessionUserId ? (
            <div className="user-actions">
              <button type="button" className="secondary-button" onClick={() => void handlers.current.resetPassword(user)}>
                Passwort zurücksetzen
              </button>
              <button type="button" className="secondary-button" onClick={() => void handlers.current.deactivate(user)}>
                Deaktivieren
              </button>
            </div>
          ) : null,
      },
    ],
    [isAdmin, sessionUserId],
  );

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
      <div className="table-card user-list">
        <ListTable rows={users} columns={columns} rowKey={userId} label="Benutzer" />
      </div>
    </div>
  );
}
