import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { AccountingOverviewPage } from "./AccountingOverviewPage";
import { AccountingPeriodsPage } from "./AccountingPeriodsPage";
import { AccountingSettingsPage } from "./AccountingSettingsPage";
import { BookingIntegrationPage } from "./BookingIntegrationPage";
import { BookingJournalPage } from "./BookingJournalPage";
import { BookingMigrationPage } from "./BookingMigrationPage";
import { DoubleEntryJournalPage } from "./DoubleEntryJournalPage";
import { IncomingInvoicesPage } from "./IncomingInvoicesPage";

// The accounting pages: label, icon, help and renderer of each. The shell's
// page table places them in the sidebar.
export const accountingPages = definePages({
  accounting: {
    id: "accounting",
    nav: "sidebar",
    label: "Buchhaltung",
    icon: FileText,
    help: [
      "Die Seite „Buchhaltung & Steuerberater“ bereitet Ihre Daten für den Steuerberater auf.",
      "Mit „Von“, „Bis“ und „Auswerten“ sehen Sie die Umsatzsteuer-Übersicht des gewählten Zeitraums.",
      "Ausgangs- und Eingangsrechnungen werden mit Netto, Steuer und Brutto gegenübergestellt.",
      "Die Steuerberater-CSV und die DATEV-Vorbereitung speichern Sie als Dateien für Ihren Steuerberater.",
      "Über „Vollbackup“ sichern Sie die Buchhaltungsdaten zusätzlich als JSON-Datei.",
      "Tipp: Stimmen Sie Zeitraum und Dateiformat vorab mit Ihrem Steuerberater ab.",
    ],
    render: () => <AccountingOverviewPage />,
  },
  accountingSettings: {
    id: "accountingSettings",
    nav: "sidebar",
    label: "Konten & SKR",
    icon: FileText,
    help: [
      "Hier legen Sie fest, mit welchen Konten Lasuro-Ruvuva bucht.",
      "Wählen Sie den Kontenrahmen SKR03 oder SKR04 und tragen Sie Forderungskonto, Erlöskonten und Vorsteuerkonten ein.",
      "Mit „Debitoren-Start“ und „Kreditoren-Start“ bestimmen Sie, ab welcher Nummer Personenkonten vergeben werden.",
      "Unter „Aufwandskonten“ hinterlegen Sie die Konten, die Sie bei Eingangsrechnungen auswählen können.",
      "Tipp: Übernehmen Sie die Kontonummern aus den Unterlagen Ihres Steuerberaters, damit die Exporte zu seiner Buchhaltung passen.",
    ],
    render: () => <AccountingSettingsPage />,
  },
  bookingJournal: {
    id: "bookingJournal",
    nav: "sidebar",
    label: "Buchungsjournal",
    icon: FileText,
    help: [
      "Das Buchungsjournal zeigt die vorbereiteten Buchungen mit Soll-Konto, Haben-Konto und Betrag.",
      "Mit „Von“, „Bis“ und „Anzeigen“ wählen Sie den Zeitraum.",
      "Oben sehen Sie die Anzahl der Buchungssätze, der Debitoren und Kreditoren sowie das Buchungsvolumen.",
      "Unter „Personenkonten“ finden Sie die Debitoren- und Kreditorenkonten Ihrer Kunden und Lieferanten.",
      "Die Einträge entstehen automatisch bei Zahlungen und werden hier nur angezeigt.",
    ],
    render: () => <BookingJournalPage />,
  },
  doubleEntryJournal: {
    id: "doubleEntryJournal",
    nav: "sidebar",
    label: "Buchungssätze",
    icon: FileText,
    help: [
      "Hier sehen Sie die Buchungssätze der doppelten Buchführung mit ihren Buchungszeilen.",
      "Wählen Sie einen Buchungssatz aus, um seine Soll- und Haben-Zeilen mit Steuer zu sehen.",
      "Mit „Festschreiben“ schreiben Sie einen ausgeglichenen Buchungssatz in einem offenen Monat fest.",
      "Einen festgeschriebenen Buchungssatz korrigieren Sie über „Storno/Gegenbuchung“ mit Stornodatum und Stornogrund.",
      "Tipp: Prüfen Sie vor dem Festschreiben, ob Soll und Haben auf den Cent übereinstimmen.",
    ],
    render: () => <DoubleEntryJournalPage />,
  },
  bookingIntegration: {
    id: "bookingIntegration",
    nav: "sidebar",
    label: "Buchungsintegration",
    icon: FileText,
    help: [
      "Die Buchungsintegration macht aus Ausgangsrechnungen Buchungssätze.",
      "Mit „Buchung vorbereiten“ erzeugt Lasuro-Ruvuva für eine Rechnung einen Buchungssatz mit Debitor, Erlös und Umsatzsteuer.",
      "Eine bereits vorbereitete Rechnung wird nicht ein zweites Mal gebucht.",
      "Fehlen Erlös- oder Umsatzsteuerkonten, ergänzen Sie diese unter „Konten & SKR“.",
    ],
    render: () => <BookingIntegrationPage />,
  },
  bookingMigration: {
    id: "bookingMigration",
    nav: "sidebar",
    label: "Buchungsmigration",
    icon: FileText,
    help: [
      "Hier übernehmen Sie Buchungen des alten Buchungsjournals in die doppelte Buchführung.",
      "Die Übersicht zeigt den Altbestand, die bereits migrierten und die offenen Buchungen.",
      "Mit „Übernehmen“ wird eine Altbuchung als Buchungssatz mit unveränderten Konten und unverändertem Betrag angelegt.",
      "Die ursprüngliche Buchung bleibt unverändert erhalten.",
    ],
    render: () => <BookingMigrationPage />,
  },
  accountingPeriods: {
    id: "accountingPeriods",
    nav: "sidebar",
    label: "Buchungsperioden",
    icon: FileText,
    help: [
      "Hier schließen Sie die Buchungsmonate ab.",
      "Vor dem Abschluss arbeiten Sie die „Abschlusscheckliste“ ab und erstellen ein „Vollbackup“.",
      "Nach dem Abschluss kann in diesem Monat nichts mehr festgeschrieben werden.",
      "Die „Summen- und Saldenliste“ sowie die Debitoren- und Kreditorensalden speichern Sie als CSV oder PDF.",
      "Mit der Steuerberater-CSV geben Sie das Journal einer Periode an Ihren Steuerberater weiter.",
      "Tipp: Schließen Sie einen Monat erst, wenn alle Belege gebucht und Ihre Bankbewegungen geprüft sind.",
    ],
    render: () => <AccountingPeriodsPage />,
  },
  incomingInvoices: {
    id: "incomingInvoices",
    nav: "sidebar",
    label: "Rechnungseingang",
    icon: FileText,
    help: [
      "Hier erfassen Sie die Rechnungen Ihrer Lieferanten.",
      "Mit „Eingangsrechnung“ legen Sie eine Rechnung mit Lieferant, Rechnungsnummer, Datum, Nettobetrag und Steuersatz an.",
      "Wählen Sie das Aufwandskonto aus und sichern Sie die Rechnung mit „Speichern“.",
      "Mit „Buchung vorbereiten“ erstellt Lasuro-Ruvuva den Buchungssatz zur Rechnung.",
      "Die Liste zeigt zu jeder Rechnung den bezahlten und den offenen Betrag.",
    ],
    render: () => <IncomingInvoicesPage />,
  },
});
