import { Users } from "lucide-react";
import { definePages } from "../pageContext";
import { CustomersPage } from "./CustomersPage";

// The customer pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const customersPages = definePages({
  customers: {
    id: "customers",
    nav: "sidebar",
    label: "Kunden",
    icon: Users,
    help: [
      "Hier verwalten Sie alle Privat- und Firmenkunden Ihres Betriebs.",
      "Mit „Neuer Kunde“ legen Sie einen Kunden an; die Kundennummer vergibt Lasuro-Ruvuva automatisch.",
      "Über das Suchfeld „Kunden suchen...“ finden Sie Kunden nach Name, Firma, Ort oder Nummer.",
      "Mit „Kundenakte öffnen“ sehen Sie Stammdaten, Ansprechpartner, Adressen, Historie und Projekte eines Kunden auf einen Blick.",
      "Unter „Adressen“ hinterlegen Sie Rechnungsadressen und Baustellen, die Sie später in Angeboten und Projekten auswählen können.",
      "Mit „Liste drucken“ drucken Sie die Kundenliste oder speichern sie als PDF; „Gute Kunden als CSV“ exportiert alle als gut markierten Kunden.",
      "Tipp: Ein Kunde mit Angeboten, Projekten oder Rechnungen kann nicht gelöscht werden. So bleiben Ihre Geschäftsvorgänge vollständig.",
    ],
    render: (c) => (
      <CustomersPage customers={c.customers} onSave={c.onSave} onDelete={c.onDelete} onOpenProject={c.onOpenProject} />
    ),
  },
});
