import { Package } from "lucide-react";
import { definePages, USES_GENERAL_HELP } from "../pageContext";
import { MaterialReceiptPage } from "./MaterialReceiptPage";
import { MaterialUsagePage } from "./MaterialUsagePage";
import { MaterialsPage } from "./MaterialsPage";

// The material and stock pages: label, icon, help and renderer of each. The
// shell's page table places them in the sidebar.
export const materialsPages = definePages({
  materials: {
    id: "materials",
    nav: "sidebar",
    label: "Material",
    icon: Package,
    help: [
      "Hier verwalten Sie Ihre Materialartikel mit Einkaufs- und Verkaufspreisen und dem Lagerbestand.",
      "Mit „Material anlegen“ erfassen Sie einen neuen Artikel mit Einheit, Lieferant, Preisen und Mindestbestand.",
      "Aus Einkaufspreis, Bezugskosten und Materialaufschlag berechnet Lasuro-Ruvuva den Einstandspreis und den Verkaufspreis.",
      "Über „Material suchen...“ finden Sie Artikel nach Nummer, Bezeichnung oder Lieferant.",
      "Mit der Auswahl in der Liste ändern Sie mehrere Artikel über „Massenänderung“ oder löschen sie gemeinsam.",
      "Die Listen „Materialliste“, „Lagerliste“ und „Lagerwarnungen“ drucken Sie oder speichern sie als PDF.",
      "Tipp: Hinterlegen Sie für Lagerartikel einen Mindestbestand. Dann erscheinen knappe Artikel in den Lagerwarnungen und auf dem Dashboard.",
    ],
    render: () => <MaterialsPage />,
  },
  materialReceipt: {
    id: "materialReceipt",
    nav: "sidebar",
    label: "Materialzugang",
    icon: Package,
    help: USES_GENERAL_HELP,
    render: () => <MaterialReceiptPage />,
  },
  materialUsage: {
    id: "materialUsage",
    nav: "sidebar",
    label: "Materialverbrauch",
    icon: Package,
    help: USES_GENERAL_HELP,
    render: () => <MaterialUsagePage />,
  },
});
