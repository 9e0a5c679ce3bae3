import { Settings } from "lucide-react";
import { definePages } from "../pageContext";
import { SettingsPage } from "./SettingsPage";

// The settings pages: label, icon, help and renderer of each. The shell's page
// table places them in the sidebar.
export const settingsPages = definePages({
  settings: {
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
        settingsLoaded={context.settingsLoaded}
        companySettings={context.companySettings}
        onCompanySettingsChange={context.onCompanySettingsChange}
      />
    ),
  },
});
