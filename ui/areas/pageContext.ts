import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import type { CompanySettings } from "../db/companySettings";
import type { LetterheadMode } from "../documents/documentSettingsStore";
import type { Customer } from "./customers/customers";
import type { Invoice } from "./invoices/invoices";
import type { Employee } from "./projects/employees";
import type { Project } from "./projects/projects";
import type { Quote } from "./quotes/quotes";

// What a page entry is and what the root hands to a page. Each area declares
// its pages with these types in its own file; the shell's page table lists
// them in sidebar order and renders them.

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
  // False when the start-up could not read the four settings above; their
  // callbacks then store nothing.
  settingsLoaded: boolean;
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

// A page without help paragraphs of its own shows the general help entry.
export const USES_GENERAL_HELP = Symbol("general help");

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

// An area's pages keyed by their ids; the ids keep their literal types so that
// the page table can name every page id.
export function definePages<const T extends Record<string, PageEntry>>(pages: T): T {
  return pages;
}
