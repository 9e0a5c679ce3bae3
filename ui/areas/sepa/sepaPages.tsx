import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { BankReturnsPage } from "./BankReturnsPage";
import { PaymentCasesPage } from "./PaymentCasesPage";
import { SepaValidationPage } from "./SepaValidationPage";

// The SEPA pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const sepaPages = definePages({
  sepaValidation: {
    id: "sepaValidation",
    nav: "sidebar",
    label: "SEPA-Validierung",
    icon: FileText,
    help: [
      "Hier legen Sie für jede Bank ein Validierungsprofil mit Schemaversion und XSD-Datei an.",
      "Die XSD-Datei erhalten Sie von Ihrer Bank; ohne XSD-Pfad ist keine Schemaprüfung möglich.",
      "Vor dem Export prüft Lasuro-Ruvuva jede Zahlung auf Empfänger, Betrag, Verwendungszweck und Auftraggeber.",
      "Die Ergebnisse finden Sie unter „Prüfberichte“.",
    ],
    render: () => <SepaValidationPage />,
  },
  bankReturns: {
    id: "bankReturns",
    nav: "sidebar",
    label: "Bank-Rückmeldungen",
    icon: FileText,
    help: [
      "Hier lesen Sie Statusmeldungen Ihrer Bank zu exportierten SEPA-Zahlungen ein.",
      "Wählen Sie die XML-Datei der Bank aus; Lasuro-Ruvuva ordnet jede Meldung der passenden Zahlung zu.",
      "Zugeordnete und nicht gefundene Meldungen werden getrennt angezeigt.",
      "Angenommene und zurückgegebene Zahlungen werden als Zahlungsfall weiterverfolgt.",
      "Die „Rückmeldehistorie“ zeigt alle bisher eingelesenen Meldungen.",
    ],
    render: () => <BankReturnsPage />,
  },
  paymentCases: {
    id: "paymentCases",
    nav: "sidebar",
    label: "Zahlungsfälle",
    icon: FileText,
    help: [
      "Ein Zahlungsfall verfolgt eine exportierte Lieferantenzahlung bis zum Ausgleich der Eingangsrechnung.",
      "Wählen Sie links einen Zahlungsfall aus, um Zahlungen und Verlauf zu sehen.",
      "Mit „Zahlung buchen“ bereiten Sie die Buchung einer angenommenen Zahlung vor.",
      "Mit „Reversal buchen“ bereiten Sie bei einer Bankrückgabe die Gegenbuchung vor.",
      "Der Verlauf zeigt jeden Schritt des Zahlungsfalls mit Zeitpunkt.",
    ],
    render: () => <PaymentCasesPage />,
  },
});
