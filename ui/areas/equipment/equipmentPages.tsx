import { BriefcaseBusiness } from "lucide-react";
import { definePages } from "../pageContext";
import { EquipmentPage } from "./EquipmentPage";

// The equipment pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const equipmentPages = definePages({
  equipment: {
    id: "equipment",
    nav: "sidebar",
    label: "Betriebsmittel",
    icon: BriefcaseBusiness,
    help: [
      "Hier führen Sie ein Verzeichnis Ihrer Fahrzeuge, Maschinen, Geräte und Werkzeuge.",
      "Mit „Betriebsmittel anlegen“ erfassen Sie Bezeichnung, Kategorie, Inventarnummer, Hersteller, Modell und Kennzeichen.",
      "Der Status zeigt, ob ein Betriebsmittel im Bestand, in der Wartung oder nicht mehr verfügbar ist.",
      "Über „Bearbeiten“ ändern Sie die Angaben und sichern sie mit „Änderungen speichern“.",
      "Mit „Löschen“ entfernen Sie ein Betriebsmittel nach einer Rückfrage.",
      "Tipp: Notieren Sie unter „Notizen“ Prüftermine und Wartungsintervalle, damit Sie diese im Blick behalten.",
    ],
    render: () => <EquipmentPage />,
  },
});
