import { BookOpenCheck, FileText, WalletCards } from "lucide-react";
import { definePages } from "../pageContext";
import { EInvoiceSettingsPage } from "./EInvoiceSettingsPage";
import { EInvoiceValidationPage } from "./EInvoiceValidationPage";
import { InvoiceJournalPage } from "./InvoiceJournalPage";
import { InvoicesPage } from "./InvoicesPage";
import { ZugferdInfoPage } from "./ZugferdInfoPage";

// The invoice and e-invoice pages: label, icon, help and renderer of each. The
// shell's page table places them in the sidebar.
export const invoicesPages = definePages({
  finance: {
    id: "finance",
    nav: "sidebar",
    label: "Rechnungen",
    icon: WalletCards,
    help: [
      "Hier erstellen und verwalten Sie Ihre Ausgangsrechnungen.",
      "Mit „Neue Rechnung“ legen Sie eine Rechnung an, mit „Angebot übernehmen“ erstellen Sie sie aus einem gespeicherten Angebot.",
      "Im Editor pflegen Sie Kunde, Projekt, Rechnungsart, Fälligkeitsdatum, Zahlungsbedingungen und die Rechnungspositionen.",
      "Mit „Rechnung speichern“ sichern Sie die Rechnung; der Status zeigt, ob sie versendet, bezahlt oder überfällig ist.",
      "Im Editor erfassen Sie Zahlungseingänge mit „Zahlung erfassen“; darunter stehen die „Rechnungshistorie“ und der Bereich „Verknüpfte Rechnungen“.",
      "Eine versendete Rechnung ändern Sie nicht mehr direkt, sondern über „Stornieren“ oder „Korrektur“.",
      "Tipp: Mit „PDF / Drucken“ erstellen Sie die Rechnung als PDF, drucken sie oder erzeugen eine E-Rechnung.",
    ],
    render: (c) => (
      <InvoicesPage
        customers={c.customers}
        standardVatRate={c.companySettings.standardVatRate}
        invoiceFromProject={c.invoiceFromProject}
        invoiceToOpen={c.invoiceToOpen}
        letterheadMode={c.letterheadMode}
      />
    ),
  },
  eInvoiceValidation: {
    id: "eInvoiceValidation",
    nav: "sidebar",
    label: "E-Rechnungs-Prüfung",
    icon: FileText,
    help: [
      "Hier sehen Sie, wie Lasuro-Ruvuva E-Rechnungen prüft.",
      "Die Prüfkette umfasst das XML-Schema, die fachlichen Regeln und die PDF/A-3-Prüfung.",
      "Jede Stufe muss bestanden sein, bevor eine E-Rechnung als gültig gilt.",
      "Das Prüfprotokoll zeigt das Ergebnis jeder Stufe.",
      "Fehlen Prüfwerkzeuge auf dem Computer, wird dies angezeigt.",
    ],
    render: () => <EInvoiceValidationPage />,
  },
  zugferd: {
    id: "zugferd",
    nav: "sidebar",
    label: "ZUGFeRD / Factur-X",
    icon: FileText,
    help: [
      "Diese Seite erklärt den Stand der E-Rechnung nach ZUGFeRD und Factur-X.",
      "Eine hybride E-Rechnung ist eine PDF/A-3-Datei mit eingebetteten XML-Rechnungsdaten.",
      "Unter „Systemvoraussetzungen“ sehen Sie, welche Programme unter Linux benötigt werden.",
      "Die „Produktions-Checkliste“ nennt die Schritte bis zur fertigen E-Rechnung.",
      "Die E-Rechnung selbst erstellen Sie auf der Seite „Rechnungen“ über „PDF / Drucken“.",
    ],
    render: () => <ZugferdInfoPage />,
  },
  eInvoice: {
    id: "eInvoice",
    nav: "sidebar",
    label: "E-Rechnung",
    icon: FileText,
    help: [
      "Hier hinterlegen Sie die Angaben, die in jede E-Rechnung übernommen werden.",
      "Unter „Unternehmensdaten“ und „Steuerdaten“ tragen Sie Anschrift, Steuernummer und USt-IdNr. ein.",
      "Unter „Bankverbindung“ erfassen Sie IBAN, BIC und Bank; diese Angaben nutzt auch der SEPA-Export.",
      "Unter „Zahlung & öffentliche Auftraggeber“ hinterlegen Sie Zahlungsbedingungen und die Standard-Leitweg-ID.",
      "Mit „Speichern“ sichern Sie Ihre Eingaben.",
    ],
    render: () => <EInvoiceSettingsPage />,
  },
  invoiceJournal: {
    id: "invoiceJournal",
    nav: "sidebar",
    label: "Rechnungsausgangsbuch",
    icon: BookOpenCheck,
    help: [
      "Das Rechnungsausgangsbuch listet alle Ausgangsrechnungen in zeitlicher Reihenfolge.",
      "Zu jeder Rechnung sehen Sie Netto, Umsatzsteuer, Brutto, den bezahlten und den offenen Betrag.",
      "Mit „Von“, „Bis“, „Status“ und „Anwenden“ grenzen Sie die Liste ein; das Suchfeld findet Rechnung, Kunde oder Projekt.",
      "Die Summen und die Aufteilung nach Steuersätzen beziehen sich immer auf die gefilterte Liste.",
      "Über „Zahlungen“ öffnen Sie die gebuchten Zahlungen einer Rechnung mit ihren Rücknahmen.",
      "Mit „CSV exportieren“ und „Drucken / PDF“ speichern Sie die Liste für Ihre Unterlagen.",
    ],
    render: () => <InvoiceJournalPage />,
  },
});
