import { CalendarDays, HardHat, UserRoundCog } from "lucide-react";
import { definePages, USES_GENERAL_HELP } from "../pageContext";
import { EmployeesPage } from "./EmployeesPage";
import { PlanningPage } from "./PlanningPage";
import { ProjectEditor } from "./ProjectEditor";
import { ProjectsPage } from "./ProjectsPage";
import { TimeTrackingPage } from "./TimeTrackingPage";

// The project, staff, planning and time pages: label, icon, help and renderer
// of each. The shell's page table places them in the sidebar.
export const projectsPages = definePages({
  projects: {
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
  employees: {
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
  planning: {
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
  time: {
    id: "time",
    nav: "sidebar",
    label: "Zeiterfassung",
    icon: CalendarDays,
    help: USES_GENERAL_HELP,
    reloadsEmployees: true,
    render: (c) => <TimeTrackingPage employees={c.employees} />,
  },
});
