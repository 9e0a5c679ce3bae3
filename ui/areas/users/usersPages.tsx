import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { SecurityPage } from "./SecurityPage";
import { UserManagementPage } from "./UserManagementPage";

// The user and security pages: label, icon, help and renderer of each. The
// shell's page table places them in the sidebar.
export const usersPages = definePages({
  userManagement: {
    id: "userManagement",
    nav: "sidebar",
    label: "Benutzer & Rollen",
    icon: FileText,
    help: [
      "Hier verwalten Sie die Benutzer von Lasuro-Ruvuva und ihre Rollen.",
      "Administratoren legen mit „Benutzer“ neue Benutzer mit Benutzername, Anzeigename, Rolle und Start-Passwort an.",
      "Das Start-Passwort muss mindestens 10 Zeichen lang sein und wird beim ersten Anmelden geändert.",
      "Mit „Passwort zurücksetzen“ vergeben Sie ein neues Start-Passwort.",
      "Mit „Deaktivieren“ sperren Sie einen Benutzer, ohne seine Daten zu löschen.",
    ],
    render: () => <UserManagementPage />,
  },
  security: {
    id: "security",
    nav: "sidebar",
    label: "Sicherheit",
    icon: FileText,
    help: [
      "Hier ändern Sie Ihr eigenes Passwort.",
      "Mit „Passwort ändern“ geben Sie Ihr aktuelles Passwort und zweimal das neue Passwort mit mindestens 10 Zeichen ein.",
      "Nach mehreren falschen Anmeldeversuchen wird ein Benutzer vorübergehend gesperrt.",
      "Nach 30 Minuten ohne Aktivität müssen Sie sich für geschützte Aktionen neu anmelden.",
      "Das „Sicherheitsprotokoll“ zeigt Anmeldungen und sicherheitsrelevante Ereignisse.",
    ],
    render: () => <SecurityPage />,
  },
});
