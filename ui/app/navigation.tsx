import {
  Bell,
  BookOpenCheck,
  BriefcaseBusiness,
  CalendarDays,
  ChartColumn,
  CircleHelp,
  FileText,
  Gauge,
  HandCoins,
  HardHat,
  Package,
  Search,
  Settings,
  UserRound,
  UserRoundCog,
  Users,
  WalletCards,
  type LucideIcon,
} from "lucide-react";
import { getSessionUser, logout } from "./auth";

export interface NavigationItem {
  id: string;
  label: string;
  icon: LucideIcon;
}

// Sidebar order; one flat list without group headings.
export const navigationItems: readonly NavigationItem[] = [
  { id: "dashboard", label: "Dashboard", icon: Gauge },
  { id: "customers", label: "Kunden", icon: Users },
  { id: "sales", label: "Angebote", icon: FileText },
  { id: "projects", label: "Projekte", icon: HardHat },
  { id: "employees", label: "Personal", icon: UserRoundCog },
  { id: "planning", label: "Planung", icon: CalendarDays },
  { id: "time", label: "Zeiterfassung", icon: CalendarDays },
  { id: "materials", label: "Material", icon: Package },
  { id: "materialReceipt", label: "Materialzugang", icon: Package },
  { id: "materialUsage", label: "Materialverbrauch", icon: Package },
  { id: "services", label: "Leistungsstamm", icon: FileText },
  { id: "laborCalculation", label: "Lohnkalkulation", icon: FileText },
  { id: "dataExchange", label: "Datenaustausch", icon: FileText },
  { id: "equipment", label: "Betriebsmittel", icon: BriefcaseBusiness },
  { id: "finance", label: "Rechnungen", icon: WalletCards },
  { id: "accounting", label: "Buchhaltung", icon: FileText },
  { id: "accountingSettings", label: "Konten & SKR", icon: FileText },
  { id: "bookingJournal", label: "Buchungsjournal", icon: FileText },
  { id: "doubleEntryJournal", label: "Buchungssätze", icon: FileText },
  { id: "bookingIntegration", label: "Buchungsintegration", icon: FileText },
  { id: "bookingMigration", label: "Buchungsmigration", icon: FileText },
  { id: "accountingPeriods", label: "Buchungsperioden", icon: FileText },
  { id: "backups", label: "Datensicherung", icon: FileText },
  { id: "about", label: "Über Lasuro-Ruvuva", icon: FileText },
  { id: "bankCash", label: "Bank & Kasse", icon: FileText },
  { id: "paymentMatching", label: "OP-Abgleich", icon: FileText },
  { id: "bankImport", label: "Bankimport", icon: FileText },
  { id: "outgoingPayments", label: "Zahlungsausgänge", icon: FileText },
  { id: "paymentProposals", label: "Zahlungsvorschläge", icon: FileText },
  { id: "sepaValidation", label: "SEPA-Validierung", icon: FileText },
  { id: "bankReturns", label: "Bank-Rückmeldungen", icon: FileText },
  { id: "paymentCases", label: "Zahlungsfälle", icon: FileText },
  { id: "paymentMigration", label: "Zahlungsmigration", icon: FileText },
  { id: "bankImportIntegrity", label: "Bankimport-Integrität", icon: FileText },
  { id: "suppliers", label: "Lieferanten", icon: FileText },
  { id: "userManagement", label: "Benutzer & Rollen", icon: FileText },
  { id: "security", label: "Sicherheit", icon: FileText },
  { id: "refundsCredits", label: "Rückzahlungen", icon: FileText },
  { id: "cashBook", label: "Kassenbuch", icon: FileText },
  { id: "eInvoiceValidation", label: "E-Rechnungs-Prüfung", icon: FileText },
  { id: "zugferd", label: "ZUGFeRD / Factur-X", icon: FileText },
  { id: "eInvoice", label: "E-Rechnung", icon: FileText },
  { id: "incomingInvoices", label: "Rechnungseingang", icon: FileText },
  { id: "invoiceJournal", label: "Rechnungsausgangsbuch", icon: BookOpenCheck },
  { id: "receivables", label: "Offene Posten", icon: HandCoins },
  { id: "reports", label: "Auswertungen", icon: ChartColumn },
];

export const settingsNavigationItem: NavigationItem = { id: "settings", label: "Einstellungen", icon: Settings };

export const BANK_ID_CONFLICTS_PAGE = "bank-id-conflicts";

// Read on every draw; sign-out reloads the view, so no change of user needs
// to be followed here.
function sessionDisplayName(): string {
  const name = getSessionUser()?.displayName;
  return typeof name === "string" && name !== "" ? name : "Benutzer";
}

export interface SidebarNavProps {
  page: string;
  onNavigate: (page: string) => void;
  // The view's reload, replaceable in tests.
  reload?: () => void;
}

function NavButton({ item, page, onNavigate }: { item: NavigationItem; page: string; onNavigate: (id: string) => void }) {
  const Icon = item.icon;
  return (
    <button
      type="button"
      className={item.id === page ? "nav-item active" : "nav-item"}
      onClick={() => onNavigate(item.id)}
    >
      <Icon size={19} />
      <span>{item.label}</span>
    </button>
  );
}

export function SidebarNav({ page, onNavigate, reload }: SidebarNavProps) {
  // A failed sign-out (a write refused by the restore guard) leaves the user
  // signed in and the view as it is.
  const signOut = async () => {
    try {
      await logout();
    } catch {
      return;
    }
    (reload ?? (() => window.location.reload()))();
  };

  return (
    <aside className="sidebar">
      <div className="brand">
        <div className="brand-mark">K</div>
        <span>Lasuro-Ruvuva</span>
      </div>
      <nav>
        {navigationItems.map((item) => (
          <NavButton key={item.id} item={item} page={page} onNavigate={onNavigate} />
        ))}
      </nav>
      <div className="sidebar-bottom">
        <NavButton item={settingsNavigationItem} page={page} onNavigate={onNavigate} />
      </div>
      <div className="sidebar-user">
        <span>{sessionDisplayName()}</span>
        <button type="button" onClick={signOut}>
          Abmelden
        </button>
      </div>
      <button type="button" onClick={() => onNavigate(BANK_ID_CONFLICTS_PAGE)}>
        Bank-ID-Konflikte
      </button>
    </aside>
  );
}

// Search, notifications and profile carry no behaviour yet.
export function TopBar({ onHelp }: { onHelp: () => void }) {
  return (
    <header className="topbar">
      <div className="search-box">
        <Search size={18} />
        <input type="text" placeholder="Suchen..." />
        <kbd>Strg K</kbd>
      </div>
      <div className="top-actions">
        <button type="button" title="Benachrichtigungen">
          <Bell size={20} />
        </button>
        <button type="button" title="Hilfe (F1)" onClick={onHelp}>
          <CircleHelp size={21} />
        </button>
        <button type="button" title="Profil">
          <UserRound size={20} />
        </button>
      </div>
    </header>
  );
}

export const sidebarNav = SidebarNav;
export const topBar = TopBar;
