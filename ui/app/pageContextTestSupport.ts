import { emptyCompanySettings, type PageContext } from "./AppRoot";

// A page context whose callbacks do nothing, for tests that render pages
// outside the shell; the test names what it needs beyond that.
export function idlePageContext(overrides: Partial<PageContext> = {}): PageContext {
  return {
    customers: [],
    employees: [],
    companySettings: emptyCompanySettings,
    letterheadMode: "digital",
    companyLogoPath: "",
    footerText: "",
    settingsLoaded: true,
    quoteFromProject: null,
    invoiceFromProject: null,
    quoteToOpen: null,
    invoiceToOpen: null,
    projectToOpen: null,
    onSave: async () => {},
    onDelete: async () => {},
    onOpenProject: () => {},
    onCreateQuote: () => {},
    onCreateInvoice: () => {},
    onOpenQuote: () => {},
    onOpenInvoice: () => {},
    onLetterheadModeChange: () => {},
    onCompanyLogoChange: () => {},
    onFooterTextChange: () => {},
    onCompanySettingsChange: () => {},
    ...overrides,
  };
}
