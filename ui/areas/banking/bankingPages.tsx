import { FileText } from "lucide-react";
import { definePages } from "../pageContext";
import { BankCashPage } from "./BankCashPage";
import { BankImportIntegrityPage } from "./BankImportIntegrityPage";
import { BankImportPage } from "./BankImportPage";
import { CashBookPage } from "./CashBookPage";

// The bank, cash and bank import pages: label, icon, help and renderer of each.
// The shell's page table places them in the sidebar.
export const bankingPages = definePages({
  bankCash: {
    id: "bankCash",
    nav: "sidebar",
    label: "Bank & Kasse",
    icon: FileText,
    help: [
      "Hier verwalten Sie Ihre Bankkonten und Kassen und erfassen Zahlungen.",
      "Mit „Bank“ und „Kasse“ legen Sie ein Bankkonto oder eine Kasse an und hinterlegen das Buchhaltungskonto laut Steuerberater.",
      "Unter „Zahlung erfassen“ wählen Sie das Konto und buchen mit „Buchen“ eine Einnahme (positiver Betrag) oder Ausgabe (negativer Betrag) mit Datum, Buchungstext und Referenz.",
      "Mit „Von“, „Bis“ und „Anzeigen“ wählen Sie einen Zeitraum; Sie sehen seine Bewegungen und den „Saldo Zeitraum“.",
      "Ein nicht mehr genutztes Konto deaktivieren Sie mit „Konto deaktivieren“; vorhandene Buchungen bleiben erhalten.",
    ],
    render: () => <BankCashPage />,
  },
  bankImport: {
    id: "bankImport",
    nav: "sidebar",
    label: "Bankimport",
    icon: FileText,
    help: [
      "Hier lesen Sie Kontoauszüge als CSV-Datei oder CAMT-XML ein.",
      "Wählen Sie zuerst das „Bankkonto“ und dann mit „CSV / CAMT auswählen“ die Datei aus.",
      "Jede Zeile wird als Bewegung auf dem Konto gespeichert; bereits eingelesene Zeilen werden als Dubletten erkannt und übersprungen.",
      "Die Liste der Importe zeigt je Import die neuen Bewegungen und die Dubletten.",
      "Tipp: Lesen Sie ruhig überlappende Auszüge ein. Doppelte Bewegungen entstehen dabei nicht.",
    ],
    render: () => <BankImportPage />,
  },
  bankImportIntegrity: {
    id: "bankImportIntegrity",
    nav: "sidebar",
    label: "Bankimport-Integrität",
    icon: FileText,
    help: [
      "Diese Seite zeigt, wie Ihre Bankimporte verarbeitet wurden.",
      "Zu jedem Import sehen Sie Zeitpunkt, Konto, Dateityp sowie die neuen Bewegungen und die Dubletten.",
      "Dubletten sind Zeilen, die bereits früher eingelesen wurden und deshalb nicht erneut gespeichert sind.",
      "So können Sie nachvollziehen, dass kein Kontoauszug doppelt gebucht wurde.",
    ],
    render: () => <BankImportIntegrityPage />,
  },
  cashBook: {
    id: "cashBook",
    nav: "sidebar",
    label: "Kassenbuch",
    icon: FileText,
    help: [
      "Das Kassenbuch zeigt die Bewegungen einer Kasse.",
      "Wählen Sie die Kasse aus; Anfangsbestand, Einnahmen und Ausgaben des Tages sowie der rechnerische Bestand werden angezeigt.",
      "Für den Tagesabschluss tragen Sie unter „Gezählter Bestand“ den gezählten Betrag ein und sichern ihn mit „Tagesabschluss speichern“; Lasuro-Ruvuva berechnet die Differenz.",
      "Die Kassenabschlüsse werden mit Anfang, Einnahmen, Ausgaben, rechnerischem und gezähltem Bestand gespeichert.",
      "Mit „Kassenbuch als PDF“ speichern Sie das Kassenbuch eines Monats mit laufendem Bestand.",
    ],
    render: () => <CashBookPage />,
  },
});
