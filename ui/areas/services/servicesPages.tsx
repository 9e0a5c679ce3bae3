import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { LaborRatesPage } from "./LaborRatesPage";
import { ServicesPage } from "./ServicesPage";

// The service and labour-rate pages: label, icon, help and renderer of each.
// The shell's page table places them in the sidebar.
export const servicesPages = definePages({
  services: {
    id: "services",
    nav: "sidebar",
    label: "Leistungsstamm",
    icon: FileText,
    help: [
      "Im Leistungsstamm pflegen Sie die Leistungen, die Sie in Angeboten und Rechnungen verwenden.",
      "Mit „Leistung anlegen“ erfassen Sie eine neue Leistung mit Einheit, Zeitansatz und Verkaufspreis.",
      "Der Zeitansatz je Einheit und der Stunden-Verrechnungssatz ergeben die Lohnkosten der Leistung.",
      "Unter den Materialansätzen legen Sie fest, wie viel Material je Einheit verbraucht wird.",
      "Mit „Kalkulation“ öffnen Sie ein Fenster, in dem Sie Lohn, Material, Betriebsmittel, sonstige Kosten und Zuschlag durchrechnen und mit „Kalkulation speichern“ übernehmen.",
      "Über die Auswahl ändern Sie mehrere Leistungen gleichzeitig mit „Massenänderung“.",
      "Mit „Liste drucken“ drucken Sie den Leistungsstamm oder speichern ihn als PDF.",
      "Tipp: Wählen Sie für eine Leistung einen Lohnkalkulationsansatz. Dann übernimmt Lasuro-Ruvuva dessen Verrechnungssatz automatisch.",
    ],
    render: () => <ServicesPage />,
  },
  laborCalculation: {
    id: "laborCalculation",
    nav: "sidebar",
    label: "Lohnkalkulation",
    icon: FileText,
    help: [
      "In der Lohnkalkulation legen Sie fest, welchen Stundensatz Sie für eine Mitarbeitergruppe verrechnen.",
      "Mit „Ansatz anlegen“ erfassen Sie einen neuen Lohnkalkulationsansatz mit seiner Bezeichnung.",
      "Ausgangspunkt ist der produktive Stundenlohn, auf den die Lohnnebenkosten in Prozent aufgeschlagen werden.",
      "Darauf kommen die Gemeinkosten und der Gewinn beziehungsweise Zuschlag.",
      "Lasuro-Ruvuva zeigt daraus den kalkulierten Verrechnungssatz je Stunde und die Lohnminute.",
      "Mit „Ansatz speichern“ sichern Sie den Ansatz; über „Bearbeiten“ und „Löschen“ ändern oder entfernen Sie ihn.",
      "Tipp: Ordnen Sie Ansätze Ihren Leistungen und Mitarbeitern zu. So rechnen Kalkulation und Nachkalkulation mit denselben Sätzen.",
    ],
    render: () => <LaborRatesPage />,
  },
});
