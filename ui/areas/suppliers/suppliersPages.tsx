import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { PaymentProposalsPage } from "./PaymentProposalsPage";
import { SuppliersPage } from "./SuppliersPage";

// The supplier and payment-proposal pages: label, icon, help and renderer of
// each. The shell's page table places them in the sidebar.
export const suppliersPages = definePages({
  paymentProposals: {
    id: "paymentProposals",
    nav: "sidebar",
    label: "Zahlungsvorschläge",
    icon: FileText,
    help: [
      "Unter „Offene Rechnungen“ erstellen Sie mit „Vorschlag“ einen Zahlungsvorschlag für eine Eingangsrechnung.",
      "Jeder Vorschlag muss mit „1. Freigabe“ und „2. Freigabe“ von zwei verschiedenen Benutzern mit Freigaberecht freigegeben werden.",
      "Erst nach der zweiten Freigabe wird die Zahlung mit „Sammelzahlung exportieren“ in die SEPA-Datei übernommen.",
      "Die SEPA-Datei wird vor dem Speichern geprüft.",
      "Unter „SEPA-Exporthistorie“ sehen Sie alle bisherigen Exporte.",
    ],
    render: () => <PaymentProposalsPage />,
  },
  suppliers: {
    id: "suppliers",
    nav: "sidebar",
    label: "Lieferanten",
    icon: FileText,
    help: [
      "Hier verwalten Sie Ihre Lieferanten.",
      "Mit „Lieferant“ erfassen Sie Name, Anschrift, IBAN, BIC und E-Mail und sichern sie mit „Speichern“; ein Klick auf eine Zeile öffnet den Lieferanten zum Bearbeiten.",
      "Das Kreditorenkonto wird für die Buchhaltung vergeben.",
      "Die Bankverbindung wird für Zahlungsvorschläge und den SEPA-Export verwendet.",
      "Tipp: Prüfen Sie IBAN und BIC sorgfältig, bevor Sie Zahlungen freigeben.",
    ],
    render: () => <SuppliersPage />,
  },
});
