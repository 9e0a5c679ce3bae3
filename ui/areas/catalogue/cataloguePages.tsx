import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { DataExchangePage } from "./DataExchangePage";

// The catalogue exchange pages: label, icon, help and renderer of each. The
// shell's page table places them in the sidebar.
export const cataloguePages = definePages({
  dataExchange: {
    id: "dataExchange",
    nav: "sidebar",
    label: "Datenaustausch",
    icon: FileText,
    help: [
      "Im Datenaustausch lesen Sie Kataloge Ihrer Lieferanten und Ausschreibungen ein.",
      "Im Bereich „DATANORM“ wählen Sie eine Katalogdatei aus; Lasuro-Ruvuva zeigt die gelesenen Datensätze in der Importvorschau.",
      "Warnungen und fehlerhafte Zeilen werden in der Vorschau gemeldet, bevor etwas gespeichert wird.",
      "Im Bereich „GAEB“ öffnen Sie eine Ausschreibung und sehen das Leistungsverzeichnis mit Positionen, Mengen und Einheiten.",
      "Für jede Position tragen Sie Ihren Einheitspreis ein; mit „Angebot erstellen“ entsteht daraus ein Angebotsentwurf für den gewählten Kunden.",
      "Mit „Auswahl für Leistungsstamm vorbereiten“ übernehmen Sie gewählte Positionen in die Importvorschau.",
      "Mit „Ausgewählte übernehmen“ schreiben Sie die markierten Zeilen in den Material- oder Leistungsstamm; eine Fortschrittsanzeige begleitet die Übernahme.",
      "Tipp: Prüfen Sie die Importvorschau sorgfältig und übernehmen Sie nur die Zeilen, die Sie wirklich benötigen.",
    ],
    render: (c) => <DataExchangePage customers={c.customers} />,
  },
});
