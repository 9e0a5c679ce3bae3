import { Bell, CircleHelp, Search, UserRound, type LucideIcon } from "lucide-react";
import { getSessionUser, logout } from "../areas/users/auth";
import { pageTable, type PageEntry } from "./pages";
import { confirmLeavingAll } from "../components/unsavedChanges";

export interface NavigationItem {
  id: string;
  label: string;
  icon: LucideIcon;
}

function navigationItemsOf(place: "sidebar" | "settings"): NavigationItem[] {
  return pageTable.flatMap((entry: PageEntry) =>
    entry.nav === place ? [{ id: entry.id, label: entry.label, icon: entry.icon }] : [],
  );
}

// Sidebar order; one flat list without group headings.
export const navigationItems: readonly NavigationItem[] = navigationItemsOf("sidebar");

export const settingsNavigationItem: NavigationItem = navigationItemsOf("settings")[0];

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
    // Signing out reloads the view and drops every form's entries.
    if (!(await confirmLeavingAll())) return;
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
