import { FileText, HandCoins } from "lucide-react";
import { definePages } from "../pageContext";
import { OutgoingPaymentsPage } from "./OutgoingPaymentsPage";
import { PaymentMatchingPage } from "./PaymentMatchingPage";
import { PaymentMigrationPage } from "./PaymentMigrationPage";
import { ReceivablesPage } from "./ReceivablesPage";
import { RefundsCreditsPage } from "./RefundsCreditsPage";

// The payment and receivables pages: label, icon, help and renderer of each.
// The shell's page table places them in the sidebar.
export const paymentsPages = definePages({
  paymentMatching: {
    id: "paymentMatching",
    nav: "sidebar",
    label: "OP-Abgleich",
    icon: FileText,
    help: [
      "Im OP-Abgleich ordnen Sie Zahlungseingänge den offenen Rechnungen zu.",
      "Unter „Ungeklärte Zahlungseingänge“ sehen Sie die noch nicht zugeordneten Zahlungseingänge aus Bank und Kasse.",
      "Nach der Auswahl einer Zahlung zeigt Lasuro-Ruvuva unter „Passende offene Rechnungen“ die am besten passenden Rechnungen zuerst.",
      "Mit einem Klick auf eine dieser Rechnungen ordnen Sie ihr die Zahlung zu; ein nicht benötigter Rest der Zahlung bleibt für weitere Rechnungen offen.",
      "Sind die Konten hinterlegt, wird die Buchung dabei gleich vorbereitet.",
    ],
    render: () => <PaymentMatchingPage />,
  },
  outgoingPayments: {
    id: "outgoingPayments",
    nav: "sidebar",
    label: "Zahlungsausgänge",
    icon: FileText,
    help: [
      "Hier verteilen Sie ausgehende Zahlungen auf offene Eingangsrechnungen.",
      "Wählen Sie zuerst eine Zahlung unter „Ausgehende Zahlungen“ aus.",
      "Klicken Sie danach unter „Offene Eingangsrechnungen“ auf eine Rechnung und geben Sie den Teilbetrag für diese Rechnung ein.",
      "Eine Zahlung kann so auf mehrere Rechnungen aufgeteilt werden, bis ihr Betrag verteilt ist.",
    ],
    render: () => <OutgoingPaymentsPage />,
  },
  paymentMigration: {
    id: "paymentMigration",
    nav: "sidebar",
    label: "Zahlungsmigration",
    icon: FileText,
    help: [
      "Ältere Versionen haben Zahlungen anders gespeichert als Lasuro-Ruvuva heute.",
      "Die Zahlungsmigration übernimmt diese Zahlungen einmalig in die aktuelle Zahlungszuordnung.",
      "Unter „Was wird vereinheitlicht?“ sehen Sie, welche Daten übernommen werden.",
      "Tipp: Erstellen Sie vor der Migration eine Datensicherung.",
    ],
    render: () => <PaymentMigrationPage />,
  },
  refundsCredits: {
    id: "refundsCredits",
    nav: "sidebar",
    label: "Rückzahlungen",
    icon: FileText,
    help: [
      "Hier erfassen Sie Rückzahlungen und Gutschriften.",
      "Wählen Sie die Art „Rückzahlung“ oder „Gutschrift“, geben Sie Betrag, Datum und Grund an und sichern Sie den Eintrag mit „Erfassen“.",
      "Die Einträge dokumentieren den Vorgang und werden in einer Liste angezeigt.",
      "Zahlungen an Kunden buchen Sie zusätzlich unter „Bank & Kasse“.",
    ],
    render: () => <RefundsCreditsPage />,
  },
  receivables: {
    id: "receivables",
    nav: "sidebar",
    label: "Offene Posten",
    icon: HandCoins,
    help: [
      "Unter „Offene Posten & Mahnwesen“ sehen Sie alle offenen Ausgangs- und Eingangsrechnungen.",
      "Wählen Sie eine Rechnung aus und buchen Sie einen Zahlungseingang mit „Zahlung buchen“.",
      "Unter „Gebuchte Zahlungen“ sehen Sie die bisherigen Zahlungen und können eine Zahlung zurücknehmen.",
      "Mit „Mahnung protokollieren“ halten Sie eine Mahnstufe mit Gebühr fest und erstellen mit „Mahnschreiben drucken / PDF“ das Mahnschreiben.",
      "Tipp: Prüfen Sie vor einer Mahnung, ob alle Zahlungseingänge gebucht sind.",
    ],
    render: () => <ReceivablesPage />,
  },
});
