import { Gauge } from "lucide-react";
import { definePages } from "../pageContext";
import { DashboardPage } from "./DashboardPage";

// The dashboard pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const dashboardPages = definePages({
  dashboard: {
    id: "dashboard",
    nav: "sidebar",
    label: "Dashboard",
    icon: Gauge,
    help: [
      "Das Dashboard gibt Ihnen einen schnellen Überblick über wichtige Bereiche von Lasuro-Ruvuva.",
      "Im Bereich „Rechnungen“ sehen Sie unter anderem bezahlte, offene und überfällige Rechnungsbeträge.",
      "Die Arbeitsstunden werden als zeitlicher Überblick dargestellt.",
      "Bei den Projekten sehen Sie die aktuell offenen Projekte.",
      "Lagerwarnungen weisen auf Material hin, bei dem der Mindestbestand erreicht oder unterschritten wurde.",
      "Mit „Aktualisieren“ laden Sie die aktuellen Werte erneut aus der Datenbank.",
      "Tipp: Nutzen Sie das Dashboard als schnelle Übersicht. Die einzelnen Datensätze bearbeiten Sie in den jeweiligen Bereichen von Lasuro-Ruvuva.",
    ],
    render: () => <DashboardPage />,
  },
});
