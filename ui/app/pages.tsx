import {
  Archive,
  BookOpenCheck,
  BriefcaseBusiness,
  CalendarDays,
  ChartColumn,
  FileText,
  Gauge,
  HandCoins,
  HardHat,
  Package,
  Settings,
  UserRoundCog,
  Users,
  WalletCards,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";
import type { LetterheadMode } from "../documents/documentSettingsStore";
import { AccountingOverviewPage } from "../areas/accounting/AccountingOverviewPage";
import { BookingIntegrationPage } from "../areas/accounting/BookingIntegrationPage";
import { BookingMigrationPage } from "../areas/accounting/BookingMigrationPage";
import { AccountingPeriodsPage } from "../areas/accounting/AccountingPeriodsPage";
import { AccountingSettingsPage } from "../areas/accounting/AccountingSettingsPage";
import { BookingJournalPage } from "../areas/accounting/BookingJournalPage";
import { DoubleEntryJournalPage } from "../areas/accounting/DoubleEntryJournalPage";
import { IncomingInvoicesPage } from "../areas/accounting/IncomingInvoicesPage";
import { BackupPage } from "../areas/backup/BackupPage";
import { BankCashPage } from "../areas/banking/BankCashPage";
import { BankImportIntegrityPage } from "../areas/banking/BankImportIntegrityPage";
import { BankImportPage } from "../areas/banking/BankImportPage";
import { CashBookPage } from "../areas/banking/CashBookPage";
import { PaymentMigrationPage } from "../areas/payments/PaymentMigrationPage";
import { PaymentMatchingPage } from "../areas/payments/PaymentMatchingPage";
import { ReceivablesPage } from "../areas/payments/ReceivablesPage";
import { RefundsCreditsPage } from "../areas/payments/RefundsCreditsPage";
import type { Customer } from "../areas/customers/customers";
import { DataExchangePage } from "../areas/catalogue/DataExchangePage";
import { CustomersPage } from "../areas/customers/CustomersPage";
import { DashboardPage } from "../areas/dashboard/DashboardPage";
import { EquipmentPage } from "../areas/equipment/EquipmentPage";
import { MaterialReceiptPage } from "../areas/materials/MaterialReceiptPage";
import { MaterialsPage } from "../areas/materials/MaterialsPage";
import { MaterialUsagePage } from "../areas/materials/MaterialUsagePage";
import { QuotesPage } from "../areas/quotes/QuotesPage";
import { ReportsPage } from "../areas/reports/ReportsPage";
import { InvoiceJournalPage } from "../areas/invoices/InvoiceJournalPage";
import { InvoicesPage } from "../areas/invoices/InvoicesPage";
import type { Invoice } from "../areas/invoices/invoices";
import type { Employee } from "../areas/projects/employees";
import type { Project } from "../areas/projects/projects";
import { TimeTrackingPage } from "../areas/projects/TimeTrackingPage";
import type { Quote } from "../areas/quotes/quotes";
import { BankReturnsPage } from "../areas/sepa/BankReturnsPage";
import { PaymentCasesPage } from "../areas/sepa/PaymentCasesPage";
import { EmployeesPage } from "../areas/projects/EmployeesPage";
import { PlanningPage } from "../areas/projects/PlanningPage";
import { ProjectEditor } from "../areas/projects/ProjectEditor";
import { ProjectsPage } from "../areas/projects/ProjectsPage";
import { SecurityPage } from "../areas/users/SecurityPage";
import { UserManagementPage } from "../areas/users/UserManagementPage";
import { LaborRatesPage } from "../areas/services/LaborRatesPage";
import { EInvoiceSettingsPage } from "../areas/invoices/EInvoiceSettingsPage";
import { EInvoiceValidationPage } from "../areas/invoices/EInvoiceValidationPage";
import { ZugferdInfoPage } from "../areas/invoices/ZugferdInfoPage";
import { ServicesPage } from "../areas/services/ServicesPage";
import { SettingsPage } from "../areas/settings/SettingsPage";
import { DocumentArchivePage } from "../areas/archive/DocumentArchivePage";
import { SepaValidationPage } from "../areas/sepa/SepaValidationPage";
import { OutgoingPaymentsPage } from "../areas/payments/OutgoingPaymentsPage";
import { PaymentProposalsPage } from "../areas/suppliers/PaymentProposalsPage";
import { SuppliersPage } from "../areas/suppliers/SuppliersPage";
import { AboutPage } from "./AboutPage";
import type { CompanySettings } from "./companySettings";

// Every page of the application in one table: its id, where the sidebar shows
// it, its label and icon, its help paragraphs and what renders it. The
// sidebar, the page registry, the help texts and the staff reload are all read
// from here, so an area adds its page with one entry.

// ---------------------------------------------------------------------------
// Records handed between pages

// Two requests for the same record are distinct values, so a page opens the
// record again each time it is asked to.
export type OpenRequest<T> = T & { openRequestId: string };

export interface ProjectOpenRequest {
  projectId: string;
  openRequestId: string;
}

// Everything the root can hand to a page; each page takes what it declares.
export interface PageContext {
  customers: Customer[];
  employees: Employee[];
  companySettings: CompanySettings;
  letterheadMode: LetterheadMode;
  companyLogoPath: string;
  footerText: string;
  quoteFromProject: OpenRequest<Project> | null;
  invoiceFromProject: Project | null;
  quoteToOpen: OpenRequest<Quote> | null;
  invoiceToOpen: OpenRequest<Invoice> | null;
  projectToOpen: ProjectOpenRequest | null;
  onSave: (customer: Customer) => Promise<void>;
  onDelete: (customerId: string) => Promise<void>;
  onOpenProject: (projectId: string) => void;
  onCreateQuote: (project: Project) => void;
  onCreateInvoice: (project: Project) => void;
  onOpenQuote: (quote: Quote) => void;
  onOpenInvoice: (invoice: Invoice) => void;
  onLetterheadModeChange: (mode: LetterheadMode) => void;
  onCompanyLogoChange: (value: string) => void;
  onFooterTextChange: (text: string) => void;
  onCompanySettingsChange: (settings: CompanySettings) => void;
}

export type PageRenderer = (context: PageContext) => ReactNode;

export function PlaceholderPage() {
  return (
    <div className="placeholder-page">
      <h2>Dieser Bereich wird als Nächstes gebaut</h2>
      <p>Das Datenbank-Grundgerüst von Lasuro-Ruvuva ist bereits vorbereitet.</p>
    </div>
  );
}

// The renderer of an area whose page is not built yet; the area's page takes
// its place in the entry.
export const notBuiltYet: PageRenderer = () => <PlaceholderPage />;

// A page without help paragraphs of its own shows the general help entry.
export const USES_GENERAL_HELP = Symbol("general help");

// ---------------------------------------------------------------------------
// The table

interface PageEntryBase {
  id: string;
  render: PageRenderer;
  // Opened with the staff list read afresh, as it is at that moment.
  reloadsEmployees?: boolean;
}

export type PageEntry = PageEntryBase &
  (
    | {
        nav: "sidebar" | "settings";
        label: string;
        icon: LucideIcon;
        // The help title is "Hilfe – " and the label.
        help: readonly string[] | typeof USES_GENERAL_HELP;
      }
    // Shown when another page asks for it; no control of its own leads there.
    | { nav: "none"; help: typeof USES_GENERAL_HELP }
  );

// Sidebar order, then the settings entry at the bottom, then pages without one.
export const pageTable = [
  {
    id: "dashboard",
    nav: "sidebar",
    label: "Dashboard",
    icon: Gauge,
    help: [
      "Das Dashboard gibt Ihnen einen schnellen Überblick über wichtige Bereiche von Lasuro-Ruvuva.",
      "Im Bereich „Rechnungen“ sehen Sie unter anderem bezahlte, offene und überfällige Rechnungsbeträge.",
      "Die Arbeitsstunden werden als zeitlicher Überblick dargestellt.",
      "Bei den Projekten sehen Sie die aktuell offenen Projekte.",
      "Lagerwarnungen weisen auf Material hin, bei dem der Mindestbestand erreicht oder unterschritten wurde.",
      "Mit „Aktualisieren“ laden Sie die aktuellen Werte erneut aus der Datenbank.",
      "Tipp: Nutzen Sie das Dashboard als schnelle Übersicht. Die einzelnen Datensätze bearbeiten Sie in den jeweiligen Bereichen von Lasuro-Ruvuva.",
    ],
    render: () => <DashboardPage />,
  },
  {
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
  {
    id: "sales",
    nav: "sidebar",
    label: "Angebote",
    icon: FileText,
    help: [
      "Hier erstellen und verwalten Sie Ihre Angebote.",
      "Mit „Neues Angebot“ öffnen Sie den Angebotseditor und wählen zuerst den Kunden und bei Bedarf Projekt und Baustelle.",
      "Im Editor fügen Sie Positionen aus dem Leistungsstamm, aus dem Material oder als freie Text- und Leistungspositionen hinzu.",
      "Mengen können Sie direkt eingeben oder über das Aufmaß mit Flächen, Wänden, Längen, Stückzahlen und Formeln berechnen.",
      "Kopftext und Abschlusstext übernehmen Sie über „Textbaustein auswählen“ aus Ihren gespeicherten Textbausteinen.",
      "Mit „Angebot speichern“ sichern Sie das Angebot; über den Status halten Sie fest, ob es versendet, angenommen oder abgelehnt wurde.",
      "„PDF / Drucken“ erstellt das Angebot mit Briefkopf als PDF oder druckt es, „In Rechnung umwandeln“ übernimmt es als Rechnungsentwurf.",
      "Tipp: Speichern Sie ein Angebot, bevor Sie es drucken oder umwandeln. So arbeiten Druck und Rechnung immer mit dem gespeicherten Stand.",
    ],
    render: (c) => (
      <QuotesPage
        customers={c.customers}
        standardVatRate={c.companySettings.standardVatRate}
        quoteFromProject={c.quoteFromProject}
        quoteToOpen={c.quoteToOpen}
        letterheadMode={c.letterheadMode}
      />
    ),
  },
  {
    id: "projects",
    nav: "sidebar",
    label: "Projekte",
    icon: HardHat,
    help: [
      "Hier verwalten Sie Ihre Projekte und Aufträge vom ersten Termin bis zur Abrechnung.",
      "Mit „Neues Projekt“ legen Sie ein Projekt an und verknüpfen es mit Kunde, Baustelle und Angebot.",
      "Im Projekteditor pflegen Sie Status, Zeitraum, Beschreibung und unter „Aufgaben & Arbeitsschritte“ die Aufgaben des Projekts.",
      "Aus einem Projekt heraus erstellen Sie ein Angebot oder eine Rechnung; Lasuro-Ruvuva öffnet dazu die passende Seite.",
      "Die Nachkalkulation vergleicht geplante Stunden und Material mit den tatsächlich erfassten Zeiten und Verbräuchen.",
      "Mit „Archivieren“ legen Sie abgeschlossene Projekte ab; über „Archivierte Projekte anzeigen“ finden Sie sie wieder und können sie reaktivieren.",
      "Mit „Projekt sichern“ speichern Sie ein Projekt mit allen zugehörigen Daten als Archivdatei auf einem Laufwerk.",
      "Tipp: Mit einem Rechtsklick auf eine Projektzeile öffnen Sie die Projektübersicht mit allen Rechnungen des Projekts.",
    ],
    render: (c) => (
      <ProjectsPage
        customers={c.customers}
        projectToOpen={c.projectToOpen}
        onOpenQuote={c.onOpenQuote}
        onOpenInvoice={c.onOpenInvoice}
        renderEditor={(session) => (
          <ProjectEditor
            project={session.project}
            projects={session.projects}
            quotes={session.quotes}
            customers={c.customers}
            employees={session.employees}
            standardVatRate={c.companySettings.standardVatRate}
            onSaved={async () => {
              await session.reload();
            }}
            onClose={session.close}
            onCreateQuote={c.onCreateQuote}
            onCreateInvoice={c.onCreateInvoice}
          />
        )}
      />
    ),
  },
  {
    id: "employees",
    nav: "sidebar",
    label: "Personal",
    icon: UserRoundCog,
    help: [
      "Hier verwalten Sie die Stammdaten Ihrer Mitarbeiter.",
      "Mit „Mitarbeiter anlegen“ erfassen Sie einen neuen Mitarbeiter; die Personalnummer wird automatisch vergeben.",
      "Vorname und Nachname sind Pflichtfelder, Funktion, Telefon und E-Mail ergänzen Sie nach Bedarf.",
      "Die Wochenstunden und der Lohnkalkulationsansatz bestimmen, wie die Arbeitszeit in der Nachkalkulation bewertet wird.",
      "Nur Mitarbeiter mit dem Status „Aktiv“ werden in der Planung und in der Zeiterfassung angeboten.",
      "Über das Suchfeld „Mitarbeiter suchen...“ finden Sie Mitarbeiter nach Name, Nummer oder Funktion.",
      "Tipp: Setzen Sie ausgeschiedene Mitarbeiter auf „Inaktiv“, statt sie zu löschen. Ihre Einsätze und Zeiten bleiben dann erhalten.",
    ],
    render: () => <EmployeesPage />,
  },
  {
    id: "planning",
    nav: "sidebar",
    label: "Planung",
    icon: CalendarDays,
    help: [
      "Die Planung zeigt Ihren Wochenplan: eine Zeile je aktivem Mitarbeiter und eine Spalte je Tag.",
      "Mit „← Vorige Woche“ und „Nächste Woche →“ wechseln Sie zwischen den Wochen.",
      "Mit dem Pluszeichen in einem Tagesfeld planen Sie einen Einsatz für diesen Mitarbeiter und Tag.",
      "Im Dialog „Einsatz planen“ wählen Sie das Projekt, die geplanten Stunden und einen Hinweis.",
      "Während Sie einen Einsatz bearbeiten, sehen Sie die kalkulierten Projektstunden aus dem Angebot, die bereits verplanten Stunden und die verbleibenden Stunden.",
      "Werden die kalkulierten Stunden überschritten, weist ein blinkender Hinweis darauf hin.",
      "Mit „Einsatzplanung drucken“ drucken Sie den Wochenplan auf dem gewählten Drucker; Lasuro-Ruvuva merkt sich den Drucker für die Planung.",
      "Tipp: Klicken Sie auf einen geplanten Einsatz, um ihn zu ändern oder mit „Löschen“ zu entfernen.",
    ],
    reloadsEmployees: true,
    render: (c) => <PlanningPage employees={c.employees} />,
  },
  {
    id: "time",
    nav: "sidebar",
    label: "Zeiterfassung",
    icon: CalendarDays,
    help: USES_GENERAL_HELP,
    reloadsEmployees: true,
    render: (c) => <TimeTrackingPage employees={c.employees} />,
  },
  {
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
  {
    id: "materialReceipt",
    nav: "sidebar",
    label: "Materialzugang",
    icon: Package,
    help: USES_GENERAL_HELP,
    render: () => <MaterialReceiptPage />,
  },
  {
    id: "materialUsage",
    nav: "sidebar",
    label: "Materialverbrauch",
    icon: Package,
    help: USES_GENERAL_HELP,
    render: () => <MaterialUsagePage />,
  },
  {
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
  {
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
  {
    id: "dataExchange",
    nav: "sidebar",
    label: "Datenaustausch",
    icon: FileText,
    help: [
      "Im Datenaustausch lesen Sie Kataloge Ihrer Lieferanten und Ausschreibungen ein.",
      "Im Bereich „DATANORM“ wählen Sie eine Katalogdatei aus; Lasuro-Ruvuva zeigt die gelesenen Datensätze in der Importvorschau.",
      "Warnungen und fehlerhafte Zeilen werden in der Vorschau gemeldet, bevor etwas gespeichert wird.",
      "Im Bereich „GAEB“ öffnen Sie eine Ausschreibung und sehen das Leistungsverzeichnis mit Positionen, Mengen und Einheiten.",
      "Für jede Position tragen Sie Ihren Einheitspreis ein; mit „Angebot erstellen“ entsteht daraus ein Angebotsentwurf für den gewählten Kunden.",
      "Mit „Auswahl für Leistungsstamm vorbereiten“ übernehmen Sie gewählte Positionen in die Importvorschau.",
      "Mit „Ausgewählte übernehmen“ schreiben Sie die markierten Zeilen in den Material- oder Leistungsstamm; eine Fortschrittsanzeige begleitet die Übernahme.",
      "Tipp: Prüfen Sie die Importvorschau sorgfältig und übernehmen Sie nur die Zeilen, die Sie wirklich benötigen.",
    ],
    render: (c) => <DataExchangePage customers={c.customers} />,
  },
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
    id: "backups",
    nav: "sidebar",
    label: "Datensicherung",
    icon: FileText,
    help: [
      "Hier sichern Sie die Datenbank von Lasuro-Ruvuva und stellen sie bei Bedarf wieder her.",
      "Mit „Datenbank prüfen“ kontrollieren Sie die Datenbank auf Beschädigungen und logische Fehler.",
      "Mit „Vollbackup erstellen“ legen Sie eine vollständige Sicherung an, auch während Sie weiterarbeiten.",
      "Mit „Wiederherstellen“ spielen Sie eine Sicherung zurück; vorher wird automatisch eine Sicherheitskopie erstellt und danach ist ein Neustart erforderlich.",
      "Tipp: Erstellen Sie regelmäßig ein Vollbackup und bewahren Sie Kopien auch außerhalb des Computers auf.",
    ],
    render: () => <BackupPage />,
  },
  {
    id: "about",
    nav: "sidebar",
    label: "Über Lasuro-Ruvuva",
    icon: FileText,
    help: [
      "Hier sehen Sie die installierte Version von Lasuro-Ruvuva und den Release-Kanal.",
      "Die Angaben helfen Ihnen bei Rückfragen an den Support.",
      "Neue Versionen werden als Linux-Paket eingespielt und nicht automatisch aus dem Internet installiert.",
    ],
    render: () => <AboutPage />,
  },
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
    id: "userManagement",
    nav: "sidebar",
    label: "Benutzer & Rollen",
    icon: FileText,
    help: [
      "Hier verwalten Sie die Benutzer von Lasuro-Ruvuva und ihre Rollen.",
      "Administratoren legen mit „Benutzer“ neue Benutzer mit Benutzername, Anzeigename, Rolle und Start-Passwort an.",
      "Das Start-Passwort muss mindestens 10 Zeichen lang sein und wird beim ersten Anmelden geändert.",
      "Mit „Passwort zurücksetzen“ vergeben Sie ein neues Start-Passwort.",
      "Mit „Deaktivieren“ sperren Sie einen Benutzer, ohne seine Daten zu löschen.",
    ],
    render: () => <UserManagementPage />,
  },
  {
    id: "security",
    nav: "sidebar",
    label: "Sicherheit",
    icon: FileText,
    help: [
      "Hier ändern Sie Ihr eigenes Passwort.",
      "Mit „Passwort ändern“ geben Sie Ihr aktuelles Passwort und zweimal das neue Passwort mit mindestens 10 Zeichen ein.",
      "Nach mehreren falschen Anmeldeversuchen wird ein Benutzer vorübergehend gesperrt.",
      "Nach 30 Minuten ohne Aktivität müssen Sie sich für geschützte Aktionen neu anmelden.",
      "Das „Sicherheitsprotokoll“ zeigt Anmeldungen und sicherheitsrelevante Ereignisse.",
    ],
    render: () => <SecurityPage />,
  },
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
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
  {
    id: "reports",
    nav: "sidebar",
    label: "Auswertungen",
    icon: ChartColumn,
    help: [
      "Die Auswertungen zeigen wichtige Kennzahlen Ihres Betriebs auf einen Blick.",
      "Sie sehen die Anzahl der Kunden, Projekte, Mitarbeiter und Betriebsmittel.",
      "Dazu kommen die offenen Forderungen und die Bruttosummen der Ausgangs- und Eingangsrechnungen.",
      "Mit „Aktualisieren“ laden Sie die Werte neu, mit „Drucken / PDF“ speichern Sie sie als PDF.",
      "Tipp: Speichern Sie die Auswertung regelmäßig als PDF, um die Entwicklung Ihres Betriebs zu vergleichen.",
    ],
    render: () => <ReportsPage />,
  },
  {
    id: "documents",
    nav: "sidebar",
    label: "Dokumente",
    icon: Archive,
    help: [
      "Im Dokumentenarchiv verwalten Sie Angebote, Rechnungen und weitere Dateien an einer Stelle.",
      "Mit „Rechnung archivieren“ legen Sie einen Eintrag für die neueste Rechnung an, mit „Dokument anlegen“ einen freien Eintrag.",
      "Zu jedem Eintrag können Sie Kunde, Projekt, Dateiname und den lokalen Speicherpfad hinterlegen.",
      "Tipp: Über die Suche finden Sie Einträge nach Nummer, Titel, Kunde, Projekt oder Dateiname.",
    ],
    render: (context) => <DocumentArchivePage customers={context.customers} letterheadMode={context.letterheadMode} />,
  },
  {
    id: "settings",
    nav: "settings",
    label: "Einstellungen",
    icon: Settings,
    help: [
      "Hier verwalten Sie die grundlegenden Einstellungen von Lasuro-Ruvuva.",
      "Unter Druck & Briefkopf wählen Sie, ob Lasuro-Ruvuva den Briefkopf selbst druckt oder vorgedrucktes Briefpapier verwendet.",
    ],
    render: (context) => (
      <SettingsPage
        letterheadMode={context.letterheadMode}
        onLetterheadModeChange={context.onLetterheadModeChange}
        companyLogoPath={context.companyLogoPath}
        onCompanyLogoChange={context.onCompanyLogoChange}
        footerText={context.footerText}
        onFooterTextChange={context.onFooterTextChange}
        companySettings={context.companySettings}
        onCompanySettingsChange={context.onCompanySettingsChange}
      />
    ),
  },
] as const satisfies readonly PageEntry[];

export type PageId = (typeof pageTable)[number]["id"];

// ---------------------------------------------------------------------------
// Derived

export const pageRegistry: Readonly<Record<PageId, PageRenderer>> = Object.fromEntries(
  pageTable.map((entry) => [entry.id, entry.render]),
) as Record<PageId, PageRenderer>;

export function isPageId(page: string): page is PageId {
  return Object.prototype.hasOwnProperty.call(pageRegistry, page);
}

export function renderPage(page: string, context: PageContext): ReactNode {
  const render = isPageId(page) ? pageRegistry[page] : notBuiltYet;
  return render(context);
}

export const pagesWithFreshEmployees: ReadonlySet<string> = new Set(
  pageTable.filter((entry: PageEntry) => entry.reloadsEmployees === true).map((entry) => entry.id),
);
