import { Plus } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { createUserWithPassword, getSessionUser, hasMinimumPasswordLength, requireSession, resetPasswordByAdmin } from "./auth";
import { errorText } from "../../lib/errorText";
import { deactivateUser, setUserRole } from "./securitySettings";
import { listUsers, type AppUser } from "./users";
import { StatusNote, useReloadingList } from "../../components/pageParts";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { PasswordEntry, TextEntry, UserFormDialog } from "./userDialogs";

// Local users and their roles. Each change is typed into a small form; what a
// user may do is checked again by the authentication service.

const userId = (user: AppUser) => user.id;

const DEFAULT_ROLE = "employee";

type UserForm =
  | { kind: "create"; username: string; displayName: string; role: string; password: string }
  | { kind: "role"; user: AppUser; role: string }
  | { kind: "reset"; user: AppUser; password: string };

function formName(form: UserForm): string {
  if (form.kind === "create") return form.username.trim() !== "" ? `Benutzer ${form.username.trim()}` : "dem neuen Benutzer";
  return form.kind === "role" ? `der Rolle von ${form.user.displayName}` : `dem Passwort von ${form.user.displayName}`;
}

export function UserManagementPage() {
  const [message, setMessage] = useState("");
  const [users, reload] = useReloadingList(listUsers, "Benutzerliste konnte nicht geladen werden:", setMessage);
  const sessionUser = getSessionUser();
  const isAdmin = sessionUser?.role === "admin";
  const [form, setForm] = useState<UserForm | null>(null);
  // The form as it opened, with every password field still empty: what
  // closing compares with. A typed password is never kept beyond the form.
  const [openedForm, setOpenedForm] = useState<UserForm | null>(null);
  const [formMessage, setFormMessage] = useState("");
  const [busy, setBusy] = useState(false);

  function open(next: UserForm) {
    setForm(next);
    setOpenedForm(next);
    setFormMessage("");
  }

  // The page's last message stays until an outcome replaces it.
  function done(outcome?: string) {
    setForm(null);
    setOpenedForm(null);
    setFormMessage("");
    if (outcome !== undefined) setMessage(outcome);
  }

  // Creating is for an administrator with a valid session, checked when the
  // form opens and again when it is sent.
  async function mayCreate(show: (text: string) => void): Promise<boolean> {
    try {
      await requireSession("user_manage");
    } catch (error) {
      show(errorText(error));
      return false;
    }
    if (getSessionUser()?.role !== "admin") {
      show("Nur Administratoren dürfen Benutzer anlegen.");
      return false;
    }
    return true;
  }

  async function createNewUser() {
    if (await mayCreate(setMessage)) open({ kind: "create", username: "", displayName: "", role: DEFAULT_ROLE, password: "" });
  }

  function changeRole(user: AppUser) {
    if (getSessionUser()?.role !== "admin") return;
    open({ kind: "role", user, role: user.role });
  }

  function resetPassword(user: AppUser) {
    open({ kind: "reset", user, password: "" });
  }

  // The open form's action; true once it is done and the form closed.
  async function send(entered: UserForm): Promise<boolean> {
    const refuse = (text: string) => {
      setFormMessage(text);
      return false;
    };
    if (entered.kind === "create") {
      // A name of only spaces could never be typed at the sign-in screen
      // again and stands as an empty row in the list.
      if (entered.username.trim() === "") return refuse("Bitte einen Benutzernamen eingeben.");
      if (!hasMinimumPasswordLength(entered.password)) return refuse("Passwort muss mindestens 10 Zeichen lang sein.");
    }
    setBusy(true);
    try {
      if (entered.kind === "create") {
        if (!(await mayCreate(refuse))) return false;
        // Sign-in compares the name as typed there and rights compare the
        // role word exactly: a blank pasted around either would lock the new
        // user out or leave him without his role.
        const username = entered.username.trim();
        const role = entered.role.trim();
        const { password } = entered;
        await createUserWithPassword({ username, displayName: entered.displayName.trim() === "" ? username : entered.displayName, role: role || DEFAULT_ROLE, password });
        done();
        await reload();
      } else if (entered.kind === "role") {
        await setUserRole(entered.user.id, entered.role);
        done();
        await reload();
      } else {
        await resetPasswordByAdmin(entered.user.id, entered.password);
        done("Passwort zurückgesetzt. Beim nächsten Login ist ein Wechsel erforderlich.");
      }
      return true;
    } catch (error) {
      if (entered.kind === "create") console.error("Benutzer konnte nicht angelegt werden:", error);
      return refuse(errorText(error));
    } finally {
      setBusy(false);
    }
  }

  const unsaved = useUnsavedChanges({
    dirty: () => form !== null && !sameEntries(openedForm, form),
    save: () => (form ? send(form) : Promise.resolve(true)),
    what: form ? formName(form) : "dem Benutzer",
  });
  const closeForm = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setForm(null);
      setOpenedForm(null);
      setFormMessage("");
    });
  };
  const change = (fields: Partial<{ username: string; displayName: string; role: string; password: string }>) =>
    setForm((current) => current && ({ ...current, ...fields } as UserForm));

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
      // An administrator must see whose password he resets: the names keep
      // their room, and at the window's minimum width the later columns
      // scroll sideways beneath the buttons instead.
      { header: "Name", minWidth: 190, cell: (user) => user.displayName, title: (user) => user.displayName },
      { header: "Benutzer", minWidth: 130, cell: (user) => user.username, title: (user) => user.username },
      {
        header: "Rolle",
        width: "110px",
        cell: (user) => (
          <button type="button" className="link-button" onClick={() => void handlers.current.changeRole(user)}>
            {user.role}
          </button>
        ),
      },
      { header: "Letzte Anmeldung", width: "215px", cell: (user) => (user.lastLoginAt ? user.lastLoginAt : "–") },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "290px",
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
      <div className="table-card booking-table">
        <ListTable rows={users} columns={columns} rowKey={userId} label="Benutzer" />
      </div>
      {form && (
        <UserFormDialog
          title={form.kind === "create" ? "Neuer Benutzer" : form.kind === "role" ? "Rolle ändern" : "Passwort zurücksetzen"}
          subtitle={form.kind === "create" ? undefined : `${form.user.displayName} (${form.user.username})`}
          message={formMessage}
          saveLabel={form.kind === "create" ? "Benutzer anlegen" : form.kind === "role" ? "Rolle speichern" : "Passwort zurücksetzen"}
          busy={busy}
          onSave={() => void send(form)}
          onClose={closeForm}
        >
          {form.kind === "create" && (
            <>
              <TextEntry label="Benutzername" value={form.username} onChange={(username) => change({ username })} autoFocus />
              {/* Left empty, the user name stands as the display name. */}
              <TextEntry label="Anzeigename" value={form.displayName} placeholder={form.username} onChange={(displayName) => change({ displayName })} />
              <TextEntry label="Rolle: admin, accounting, approver oder employee" value={form.role} placeholder={DEFAULT_ROLE} onChange={(role) => change({ role })} />
              <PasswordEntry label="Start-Passwort (mindestens 10 Zeichen)" value={form.password} onChange={(password) => change({ password })} autoComplete="new-password" />
            </>
          )}
          {form.kind === "role" && (
            <TextEntry label="Neue Rolle: admin, accounting, approver oder employee" value={form.role} onChange={(role) => change({ role })} autoFocus />
          )}
          {form.kind === "reset" && (
            <PasswordEntry
              label="Temporäres Passwort (mindestens 10 Zeichen)"
              value={form.password}
              onChange={(password) => change({ password })}
              autoComplete="new-password"
              autoFocus
            />
          )}
        </UserFormDialog>
      )}
      {unsaved.prompt}
    </div>
  );
}
