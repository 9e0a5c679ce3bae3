import { ChartColumn } from "lucide-react";
import { definePages } from "../pageContext";
import { ReportsPage } from "./ReportsPage";

// The reports pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const reportsPages = definePages({
  reports: {
    id: "reports",
    nav: "sidebar",
    label: "Auswertungen",
    icon: ChartColumn,
    help: [
      "Die Auswertungen zeigen wichtige Kennzahlen Ihres Betriebs auf einen Blick.",
      "Sie sehen die Anzahl der Kunden, Projekte, Mitarbeiter und Betriebsmittel.",
      "Dazu kommen die offenen Forderungen und die Bruttosummen der Ausgangs- und Eingangsrechnungen.",
      "Mit „Aktualisieren“ laden Sie die Werte neu, mit „Drucken / PDF“ speichern Sie sie als PDF.",
      "Tipp: Speichern Sie die Auswertung regelmäßig als PDF, um die Entwicklung Ihres Betriebs zu vergleichen.",
    ],
    render: () => <ReportsPage />,
  },
});
