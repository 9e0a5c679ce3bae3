import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { BackupPage } from "./BackupPage";

// The backup pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const backupPages = definePages({
  backups: {
    id: "backups",
    nav: "sidebar",
    label: "Datensicherung",
    icon: FileText,
    help: [
      "Hier sichern Sie die Datenbank von Lasuro-Ruvuva und stellen sie bei Bedarf wieder her.",
      "Mit „Datenbank prüfen“ kontrollieren Sie die Datenbank auf Beschädigungen und logische Fehler.",
      "Mit „Vollbackup erstellen“ legen Sie eine vollständige Sicherung an, auch während Sie weiterarbeiten.",
      "Mit „Wiederherstellen“ spielen Sie eine Sicherung zurück; vorher wird automatisch eine Sicherheitskopie erstellt und danach ist ein Neustart erforderlich.",
      "Tipp: Erstellen Sie regelmäßig ein Vollbackup und bewahren Sie Kopien auch außerhalb des Computers auf.",
    ],
    render: () => <BackupPage />,
  },
});
