import { Archive } from "lucide-react";
import { definePages } from "../pageContext";
import { DocumentArchivePage } from "./DocumentArchivePage";

// The document archive pages: label, icon, help and renderer of each. The
// shell's page table places them in the sidebar.
export const archivePages = definePages({
  documents: {
    id: "documents",
    nav: "sidebar",
    label: "Dokumente",
    icon: Archive,
    help: [
      "Im Dokumentenarchiv verwalten Sie Angebote, Rechnungen und weitere Dateien an einer Stelle.",
      "Mit „Rechnung archivieren“ legen Sie einen Eintrag für die neueste Rechnung an, mit „Dokument anlegen“ einen freien Eintrag.",
      "Zu jedem Eintrag können Sie Kunde, Projekt, Dateiname und den lokalen Speicherpfad hinterlegen.",
      "Tipp: Über die Suche finden Sie Einträge nach Nummer, Titel, Kunde, Projekt oder Dateiname.",
    ],
    render: (context) => <DocumentArchivePage customers={context.customers} letterheadMode={context.letterheadMode} />,
  },
});
