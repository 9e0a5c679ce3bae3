import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { QuotesPage } from "./QuotesPage";

// The quote pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const quotesPages = definePages({
  sales: {
    id: "sales",
    nav: "sidebar",
    label: "Angebote",
    icon: FileText,
    help: [
      "Hier erstellen und verwalten Sie Ihre Angebote.",
      "Mit „Neues Angebot“ öffnen Sie den Angebotseditor und wählen zuerst den Kunden und bei Bedarf Projekt und Baustelle.",
      "Im Editor fügen Sie Positionen aus dem Leistungsstamm, aus dem Material oder als freie Text- und Leistungspositionen hinzu.",
      "Mengen können Sie direkt eingeben oder über das Aufmaß mit Flächen, Wänden, Längen, Stückzahlen und Formeln berechnen.",
      "Kopftext und Abschlusstext übernehmen Sie über „Textbaustein auswählen“ aus Ihren gespeicherten Textbausteinen.",
      "Mit „Angebot speichern“ sichern Sie das Angebot; über den Status halten Sie fest, ob es versendet, angenommen oder abgelehnt wurde.",
      "„PDF / Drucken“ erstellt das Angebot mit Briefkopf als PDF oder druckt es, „In Rechnung umwandeln“ übernimmt es als Rechnungsentwurf.",
      "Tipp: Speichern Sie ein Angebot, bevor Sie es drucken oder umwandeln. So arbeiten Druck und Rechnung immer mit dem gespeicherten Stand.",
    ],
    render: (c) => (
      <QuotesPage
        customers={c.customers}
        standardVatRate={c.companySettings.standardVatRate}
        quoteFromProject={c.quoteFromProject}
        quoteToOpen={c.quoteToOpen}
        letterheadMode={c.letterheadMode}
      />
    ),
  },
});
