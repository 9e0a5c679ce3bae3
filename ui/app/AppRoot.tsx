import { Component, useCallback, useEffect, useMemo, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { runMigrationsOnce } from "../db/migrations";
import {
  getCompanyLogoPath,
  getFooterText,
  getLetterheadMode,
  setCompanyLogoPath,
  setFooterText,
  setLetterheadMode,
  type LetterheadMode,
} from "../documents/documentSettingsStore";
import {
  CustomerListNotReloadedError,
  deleteCustomer,
  listCustomers,
  listCustomersAfterWrite,
  saveCustomerWithHistory,
  withStoredCustomer,
  type Customer,
} from "../areas/customers/customers";
import { listEmployees, type Employee } from "../areas/projects/employees";
import type { Invoice } from "../areas/invoices/invoices";
import type { Project } from "../areas/projects/projects";
import { errorText } from "../lib/errorText";
import { waitForRestoreSync } from "./bootstrap";
import { DEFAULT_STANDARD_VAT_RATE, getCompanySettings, saveCompanySettings, type CompanySettings } from "../db/companySettings";
import { HelpModal } from "./help";
import { createLatestValueWriter } from "./latestValueWriter";
import { AppWithLoginGate } from "./loginGate";
import { SidebarNav, TopBar } from "./navigation";
import {
  pagesWithFreshEmployees,
  renderPage,
  type OpenRequest,
  type PageContext,
  type ProjectOpenRequest,
} from "./pages";
import type { Quote } from "../areas/quotes/quotes";
import { RestoreGuardBanner } from "./RestoreGuardBanner";
import { leaveThen } from "../components/unsavedChanges";
import { useWindowCloseQuestion } from "./windowClose";

// ---------------------------------------------------------------------------
// Pages

// The page table owns the pages and the records handed between them; they
// stay importable from the root.
export type { OpenRequest, PageContext, PageRenderer, ProjectOpenRequest } from "./pages";
export { PlaceholderPage, pageRegistry, renderPage } from "./pages";

export const emptyCompanySettings: CompanySettings = {
  companyName: "",
  owner: "",
  street: "",
  houseNumber: "",
  postalCode: "",
  city: "",
  phone: "",
  email: "",
  website: "",
  taxNumber: "",
  vatId: "",
  standardVatRate: DEFAULT_STANDARD_VAT_RATE,
  bankName: "",
  iban: "",
  bic: "",
};

export const STARTUP_ERROR_PREFIX = "Die Lasuro-Ruvuva-Datenbank konnte nicht geöffnet werden: ";
export const LOADING_TEXT = "Lasuro-Ruvuva-Datenbank wird geöffnet …";

// ---------------------------------------------------------------------------
// Settings writes

// A store failure is not shown on the settings page (the value shown stays
// until the next start reads the stored one); the console gets the cause.
function reportSettingsFailure(error: unknown): void {
  console.error("Einstellung konnte nicht gespeichert werden:", error);
}

// ---------------------------------------------------------------------------
// The root

export interface ApplicationRootProps {
  // Replaceable in tests: the restore guard's first answer before any write.
  beforeStart?: () => Promise<void>;
}

export function ApplicationRoot({ beforeStart = waitForRestoreSync }: ApplicationRootProps = {}) {
  const [page, setPage] = useState("dashboard");
  const [quoteFromProject, setQuoteFromProject] = useState<OpenRequest<Project> | null>(null);
  const [invoiceFromProject, setInvoiceFromProject] = useState<Project | null>(null);
  const [quoteToOpen, setQuoteToOpen] = useState<OpenRequest<Quote> | null>(null);
  const [invoiceToOpen, setInvoiceToOpen] = useState<OpenRequest<Invoice> | null>(null);
  const [projectToOpen, setProjectToOpen] = useState<ProjectOpenRequest | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [letterheadMode, setLetterheadModeState] = useState<LetterheadMode>("digital");
  const [companyLogoPath, setCompanyLogoPathState] = useState("");
  const [footerText, setFooterTextState] = useState("");
  const [companySettings, setCompanySettingsState] = useState<CompanySettings>(emptyCompanySettings);
  // Until the start-up has read the four settings below, what the settings
  // page shows are blanks: storing a change then would write them over the
  // firm's stored data (a company change writes all fifteen keys).
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [customers, setCustomers] = useState<Customer[]>([]);
  const [employees, setEmployees] = useState<Employee[]>([]);
  const [loading, setLoading] = useState(true);
  const [startupError, setStartupError] = useState("");
  // The page waits for its fresh staff list before it is built.
  const [employeesReloading, setEmployeesReloading] = useState(false);
  const navigationCount = useRef(0);

  useEffect(() => {
    let active = true;
    (async () => {
      try {
        await beforeStart();
        await runMigrationsOnce();
        const [mode, logo, footer, company, customerList, employeeList] = await Promise.all([
          getLetterheadMode(),
          getCompanyLogoPath(),
          getFooterText(),
          getCompanySettings(),
          listCustomers(),
          listEmployees(),
        ]);
        if (!active) return;
        setLetterheadModeState(mode);
        setCompanyLogoPathState(logo);
        setFooterTextState(footer);
        setCompanySettingsState(company);
        setSettingsLoaded(true);
        setCustomers(customerList);
        setEmployees(employeeList);
      } catch (error) {
        console.error("Lasuro-Ruvuva Datenbankfehler:", error);
        if (active) setStartupError(STARTUP_ERROR_PREFIX + errorText(error));
      } finally {
        if (active) setLoading(false);
      }
    })();
    return () => {
      active = false;
    };
  }, [beforeStart]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "F1") {
        event.preventDefault();
        setHelpOpen(true);
      } else if (event.key === "Escape") {
        setHelpOpen(false);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const switchPage = useCallback(
    (next: string) => {
      const ticket = ++navigationCount.current;
      if (next !== page && pagesWithFreshEmployees.has(next)) {
        setEmployeesReloading(true);
        listEmployees()
          .then((list) => {
            if (navigationCount.current === ticket) setEmployees(list);
          })
          .catch((error: unknown) => {
            console.error("Mitarbeiterliste konnte nicht geladen werden:", error);
          })
          .finally(() => {
            if (navigationCount.current === ticket) setEmployeesReloading(false);
          });
      } else {
        setEmployeesReloading(false);
      }
      setPage(next);
    },
    [page],
  );

  // Every way to another page first lets the shown forms keep their entries;
  // the page already shown stays as it is and drops nothing.
  const navigate = useCallback(
    (next: string) => (next === page ? switchPage(next) : leaveThen(() => switchPage(next))),
    [page, switchPage],
  );
  useWindowCloseQuestion();

  // One serial writer per stored setting, each keeping only the newest
  // waiting value: a burst of keystrokes ends with the last one stored.
  const writers = useMemo(
    () => ({
      letterheadMode: createLatestValueWriter(setLetterheadMode),
      companyLogo: createLatestValueWriter(setCompanyLogoPath),
      footerText: createLatestValueWriter(setFooterText),
      companySettings: createLatestValueWriter(saveCompanySettings),
    }),
    [],
  );

  const context: PageContext = {
    customers,
    employees,
    companySettings,
    letterheadMode,
    companyLogoPath,
    footerText,
    quoteFromProject,
    invoiceFromProject,
    quoteToOpen,
    invoiceToOpen,
    projectToOpen,
    onSave: async (customer) => {
      try {
        setCustomers(await saveCustomerWithHistory(customer));
      } catch (error) {
        if (error instanceof CustomerListNotReloadedError) setCustomers((current) => withStoredCustomer(current, customer));
        throw error;
      }
    },
    onDelete: async (customerId) => {
      await deleteCustomer(customerId);
      setCustomers((current) => current.filter((entry) => entry.id !== customerId));
      setCustomers(await listCustomersAfterWrite());
    },
    onOpenProject: (projectId) =>
      leaveThen(() => {
        setProjectToOpen({ projectId, openRequestId: crypto.randomUUID() });
        switchPage("projects");
      }),
    onCreateQuote: (project) =>
      leaveThen(() => {
        // A request of its own: the quotes page prepares a new quote once per
        // click, not again on every later visit.
        setQuoteFromProject({ ...project, openRequestId: crypto.randomUUID() });
        switchPage("sales");
      }),
    onCreateInvoice: (project) =>
      leaveThen(() => {
        setInvoiceFromProject(project);
        switchPage("finance");
      }),
    onOpenQuote: (quote) =>
      leaveThen(() => {
        setQuoteToOpen({ ...quote, openRequestId: crypto.randomUUID() });
        switchPage("sales");
      }),
    onOpenInvoice: (invoice) =>
      leaveThen(() => {
        setInvoiceToOpen({ ...invoice, openRequestId: crypto.randomUUID() });
        switchPage("finance");
      }),
    settingsLoaded,
    onLetterheadModeChange: (mode) => {
      if (!settingsLoaded) return;
      setLetterheadModeState(mode);
      writers.letterheadMode(mode).catch(reportSettingsFailure);
    },
    onCompanyLogoChange: (value) => {
      if (!settingsLoaded) return;
      setCompanyLogoPathState(value);
      writers.companyLogo(value).catch(reportSettingsFailure);
    },
    onFooterTextChange: (text) => {
      if (!settingsLoaded) return;
      setFooterTextState(text);
      writers.footerText(text).catch(reportSettingsFailure);
    },
    onCompanySettingsChange: (settings) => {
      if (!settingsLoaded) return;
      setCompanySettingsState(settings);
      writers.companySettings(settings).catch(reportSettingsFailure);
    },
  };

  return (
    <>
      <div className="app-shell">
        <SidebarNav page={page} onNavigate={navigate} />
        <main className="main-area">
          <TopBar onHelp={() => setHelpOpen(true)} />
          <section className="content">
            <RestoreGuardBanner />
            {startupError !== "" && <div className="error-box">{startupError}</div>}
            {loading ? (
              <div className="loading-state">{LOADING_TEXT}</div>
            ) : employeesReloading ? null : (
              <PageHost key={page}>{renderPage(page, context)}</PageHost>
            )}
          </section>
        </main>
      </div>
      <HelpModal open={helpOpen} page={page} onClose={() => setHelpOpen(false)} />
    </>
  );
}

// Keyed by page id: a page is built afresh each time it becomes current.
function PageHost({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export const applicationRoot = ApplicationRoot;

// ---------------------------------------------------------------------------
// Error boundary

interface BoundaryState {
  failed: boolean;
  message: string;
}

// The one class component: only a class can catch rendering failures. There
// is no way back but reloading the view.
export class UiErrorBoundary extends Component<{ children: ReactNode; reload?: () => void }, BoundaryState> {
  state: BoundaryState = { failed: false, message: "" };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    const text = error instanceof Error ? error.message : String(error ?? "");
    return { failed: true, message: text !== "" ? text : "Unbekannter Fehler" };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Lasuro-Ruvuva UI-Fehler:", error);
    console.error("React component stack:", info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.reload ?? (() => window.location.reload());
    return (
      <div style={{ minHeight: "100vh", background: "#f5f5f5", padding: 32 }}>
        <div
          role="alert"
          style={{
            maxWidth: 720,
            margin: "0 auto",
            background: "#fff",
            border: "1px solid #ddd",
            borderRadius: 8,
            padding: 28,
          }}
        >
          <h1>Lasuro-Ruvuva konnte die Ansicht nicht laden</h1>
          <p>
            Ein interner Oberflächenfehler ist aufgetreten. Die Anwendung wurde nicht beendet und zeigt deshalb diese
            Meldung statt eines weißen Fensters.
          </p>
          <pre
            style={{
              whiteSpace: "pre-wrap",
              overflowWrap: "anywhere",
              wordBreak: "break-word",
              background: "#f3f3f3",
              padding: 14,
              borderRadius: 6,
            }}
          >
            {this.state.message}
          </pre>
          <button type="button" className="primary-button" onClick={reload}>
            Lasuro-Ruvuva neu laden
          </button>
        </div>
      </div>
    );
  }
}

export const uiErrorBoundary = UiErrorBoundary;

// What the start-up script mounts: the boundary around the sign-in gate,
// which shows the application once nobody needs to sign in any more.
export function LasuroApp() {
  return (
    <UiErrorBoundary>
      <AppWithLoginGate>{() => <ApplicationRoot />}</AppWithLoginGate>
    </UiErrorBoundary>
  );
}
