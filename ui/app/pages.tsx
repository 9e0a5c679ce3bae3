import { FileText } from "lucide-react";
import type { ReactNode } from "react";
import { definePages, type PageContext, type PageEntry, type PageRenderer } from "../areas/pageContext";
import { accountingPages } from "../areas/accounting/accountingPages";
import { archivePages } from "../areas/archive/archivePages";
import { backupPages } from "../areas/backup/backupPages";
import { bankingPages } from "../areas/banking/bankingPages";
import { cataloguePages } from "../areas/catalogue/cataloguePages";
import { customersPages } from "../areas/customers/customersPages";
import { dashboardPages } from "../areas/dashboard/dashboardPages";
import { equipmentPages } from "../areas/equipment/equipmentPages";
import { invoicesPages } from "../areas/invoices/invoicesPages";
import { materialsPages } from "../areas/materials/materialsPages";
import { paymentsPages } from "../areas/payments/paymentsPages";
import { projectsPages } from "../areas/projects/projectsPages";
import { quotesPages } from "../areas/quotes/quotesPages";
import { reportsPages } from "../areas/reports/reportsPages";
import { sepaPages } from "../areas/sepa/sepaPages";
import { servicesPages } from "../areas/services/servicesPages";
import { settingsPages } from "../areas/settings/settingsPages";
import { suppliersPages } from "../areas/suppliers/suppliersPages";
import { usersPages } from "../areas/users/usersPages";
import { AboutPage } from "./AboutPage";

export { USES_GENERAL_HELP, type OpenRequest, type PageContext, type PageEntry, type PageRenderer, type ProjectOpenRequest } from "../areas/pageContext";

// Every page of the application in one table, in sidebar order. Each area
// declares its pages (id, label, icon, help, renderer) in its own folder; the
// sidebar, the page registry, the help texts and the staff reload are all read
// from this table.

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

// The about page belongs to the shell itself.
const shellPages = definePages({
  about: {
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
});

// ---------------------------------------------------------------------------
// The table

// Sidebar order, then the settings entry at the bottom, then pages without one.
export const pageTable = [
  dashboardPages.dashboard,
  customersPages.customers,
  quotesPages.sales,
  projectsPages.projects,
  projectsPages.employees,
  projectsPages.planning,
  projectsPages.time,
  materialsPages.materials,
  materialsPages.materialReceipt,
  materialsPages.materialUsage,
  servicesPages.services,
  servicesPages.laborCalculation,
  cataloguePages.dataExchange,
  equipmentPages.equipment,
  invoicesPages.finance,
  accountingPages.accounting,
  accountingPages.accountingSettings,
  accountingPages.bookingJournal,
  accountingPages.doubleEntryJournal,
  accountingPages.bookingIntegration,
  accountingPages.bookingMigration,
  accountingPages.accountingPeriods,
  backupPages.backups,
  shellPages.about,
  bankingPages.bankCash,
  paymentsPages.paymentMatching,
  bankingPages.bankImport,
  paymentsPages.outgoingPayments,
  suppliersPages.paymentProposals,
  sepaPages.sepaValidation,
  sepaPages.bankReturns,
  sepaPages.paymentCases,
  paymentsPages.paymentMigration,
  bankingPages.bankImportIntegrity,
  suppliersPages.suppliers,
  usersPages.userManagement,
  usersPages.security,
  paymentsPages.refundsCredits,
  bankingPages.cashBook,
  invoicesPages.eInvoiceValidation,
  invoicesPages.zugferd,
  invoicesPages.eInvoice,
  accountingPages.incomingInvoices,
  invoicesPages.invoiceJournal,
  paymentsPages.receivables,
  reportsPages.reports,
  archivePages.documents,
  settingsPages.settings,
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
