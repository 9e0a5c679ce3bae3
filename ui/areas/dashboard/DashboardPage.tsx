import { useCallback, useEffect, useState } from "react";
import { BriefcaseBusiness, CircleCheck, Clock3, FileText, Package, TriangleAlert, Users } from "lucide-react";
import { errorText } from "../../lib/errorText";
import { formatEuro, formatHoursText } from "../../lib/format";
import { sumEuros } from "../../lib/money";
import {
  loadDashboardStatistics,
  type DashboardMaterial,
  type DashboardStatistics,
} from "./dashboard";

const CHART_MONTHS = 8;
const LIST_ROWS = 8;
const MIN_BAR_PERCENT = 3;

export interface ChartMonth {
  month: string;
  paid: number;
  open: number;
  hours: number;
}

export interface DashboardView {
  paidTotal: number;
  openTotal: number;
  overdueTotal: number;
  chartMonths: ChartMonth[];
  moneyScale: number;
  hoursScale: number;
  stockWarnings: DashboardMaterial[];
}

const isOpenStatus = (status: string) => status === "sent" || status === "overdue";

// Everything the page computes itself: money totals, chart months and stock
// warnings. Drafts and cancelled invoices only count in the invoice count.
export function deriveDashboardView(stats: DashboardStatistics): DashboardView {
  const grossOf = (invoices: DashboardStatistics["invoices"], counts: (status: string) => boolean) =>
    sumEuros(invoices.filter((invoice) => counts(invoice.status)).map((invoice) => invoice.gross));
  const paidTotal = grossOf(stats.invoices, (status) => status === "paid");
  const openTotal = grossOf(stats.invoices, isOpenStatus);
  const overdueTotal = grossOf(stats.invoices, (status) => status === "overdue");

  const months = new Set<string>();
  for (const invoice of stats.invoices) if (invoice.month !== "") months.add(invoice.month);
  for (const entry of stats.hours) if (entry.month !== "") months.add(entry.month);
  const chartMonths = [...months]
    .sort()
    .slice(-CHART_MONTHS)
    .map((month) => {
      const ofMonth = stats.invoices.filter((invoice) => invoice.month === month);
      const paid = grossOf(ofMonth, (status) => status === "paid");
      const open = grossOf(ofMonth, isOpenStatus);
      const hours = stats.hours.filter((entry) => entry.month === month).reduce((sum, entry) => sum + entry.hours, 0);
      return { month, paid, open, hours };
    });

  const moneyScale = Math.max(1, ...chartMonths.map((m) => m.paid + m.open));
  const hoursScale = Math.max(1, ...chartMonths.map((m) => m.hours));

  const stockWarnings = stats.materials.filter((material) => {
    const minimum = Number(material.minimum_stock) || 0;
    return Boolean(Number(material.is_stock_item)) && minimum > 0 && (Number(material.stock_quantity) || 0) <= minimum;
  });

  return { paidTotal, openTotal, overdueTotal, chartMonths, moneyScale, hoursScale, stockWarnings };
}

// "2026-03" → "03/26"
export function chartMonthLabel(month: string): string {
  return `${month.slice(5, 7)}/${month.slice(2, 4)}`;
}

const barPercent = (value: number, scale: number) => Math.max(MIN_BAR_PERCENT, (value / scale) * 100);

const quantityFormat = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 3 });
const formatQuantity = (value: unknown) => quantityFormat.format(Number(value) || 0);

const PROJECT_STATUS_TEXT: Record<string, string> = { active: "Aktiv", paused: "Pausiert" };

export function DashboardPage() {
  const [stats, setStats] = useState<DashboardStatistics | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      setStats(await loadDashboardStatistics());
    } catch (failure) {
      console.error("Dashboard konnte nicht geladen werden:", failure);
      setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  if (loading) return <div className="empty-state">Dashboard wird geladen…</div>;

  if (error !== "" || !stats) {
    return (
      <div className="error-box">
        <h2>Dashboard konnte nicht geladen werden</h2>
        <p>{error}</p>
        <button type="button" className="secondary-button" onClick={() => void load()}>
          Erneut laden
        </button>
      </div>
    );
  }

  const view = deriveDashboardView(stats);
  const openProjects = stats.projects;

  return (
    <div>
      <div className="page-heading customer-heading">
        <div>
          <h1>Dashboard &amp; Auswertungen</h1>
          <p>Der aktuelle Überblick über Betrieb, Projekte, Zeiten, Rechnungen und Lager.</p>
        </div>
        <div>
          <button type="button" className="primary-button" onClick={() => void load()}>
            Aktualisieren
          </button>
        </div>
      </div>

      <div className="dashboard-kpis">
        <div className="kpi-card">
          <Users size={22} />
          <div>
            <span>Kunden</span>
            <strong>{stats.customerCount}</strong>
            <small>{stats.employeeCount} aktive Mitarbeiter</small>
          </div>
        </div>
        <div className="kpi-card">
          <BriefcaseBusiness size={22} />
          <div>
            <span>Laufende Projekte</span>
            <strong>{stats.activeProjectCount}</strong>
            <small>{openProjects.length} offene / geplante insgesamt</small>
          </div>
        </div>
        <div className="kpi-card">
          <Clock3 size={22} />
          <div>
            <span>Erfasste Arbeitszeit</span>
            <strong>{formatHoursText(stats.totalHours)}</strong>
            <small>aus allen Zeiteinträgen</small>
          </div>
        </div>
        <div className="kpi-card">
          <Package size={22} />
          <div>
            <span>Materialartikel</span>
            <strong>{stats.materialCount}</strong>
            <small>{view.stockWarnings.length} mit Lagerwarnung</small>
          </div>
        </div>
      </div>

      <div className="dashboard-grid">
        <div className="dashboard-card">
          <div className="dashboard-card-head">
            <h2>
              <FileText size={19} /> Rechnungen
            </h2>
            <span>{stats.invoiceCount} insgesamt</span>
          </div>
          <div className="finance-summary">
            <div>
              <span>Bezahlt</span>
              <strong>{formatEuro(view.paidTotal)}</strong>
              <small>{stats.paidCount} Rechnung(en)</small>
            </div>
            <div>
              <span>Offen</span>
              <strong>{formatEuro(view.openTotal)}</strong>
              <small>{stats.sentCount + stats.overdueCount} Rechnung(en)</small>
            </div>
            <div className={stats.overdueCount !== 0 ? "danger-summary" : undefined}>
              <span>Überfällig</span>
              <strong>{formatEuro(view.overdueTotal)}</strong>
              <small>{stats.overdueCount} Rechnung(en)</small>
            </div>
          </div>
          {view.chartMonths.length === 0 ? (
            <p className="muted">Noch keine Rechnungsdaten vorhanden.</p>
          ) : (
            <div className="simple-bars" data-chart="invoices">
              {view.chartMonths.map((m) => (
                <div className="bar-group" key={m.month}>
                  <div className="bar-pair">
                    <div
                      className="bar"
                      title={`Bezahlt: ${formatEuro(m.paid)}`}
                      style={{ height: `${barPercent(m.paid, view.moneyScale)}%` }}
                    />
                    <div
                      className="bar open"
                      title={`Offen: ${formatEuro(m.open)}`}
                      style={{ height: `${barPercent(m.open, view.moneyScale)}%` }}
                    />
                  </div>
                  <span className="bar-label">{chartMonthLabel(m.month)}</span>
                </div>
              ))}
            </div>
          )}
        </div>

        <div className="dashboard-card">
          <div className="dashboard-card-head">
            <h2>
              <Clock3 size={19} /> Arbeitsstunden
            </h2>
            <span>{formatHoursText(stats.totalHours)}</span>
          </div>
          {view.chartMonths.length === 0 ? (
            <p className="muted">Noch keine Arbeitszeiten vorhanden.</p>
          ) : (
            <div className="simple-bars single" data-chart="hours">
              {view.chartMonths.map((m) => (
                <div className="bar-group" key={m.month}>
                  <div className="bar-pair">
                    <div
                      className="bar"
                      title={formatHoursText(m.hours)}
                      style={{ height: `${barPercent(m.hours, view.hoursScale)}%` }}
                    />
                  </div>
                  <span className="bar-label">{chartMonthLabel(m.month)}</span>
                </div>
              ))}
            </div>
          )}
        </div>
      </div>

      <div className="dashboard-grid lower">
        <div className="dashboard-card">
          <div className="dashboard-card-head">
            <h2>
              <BriefcaseBusiness size={19} /> Projekte
            </h2>
            <span>{openProjects.length} offen</span>
          </div>
          {openProjects.length === 0 ? (
            <p className="muted">Keine offenen Projekte vorhanden.</p>
          ) : (
            openProjects.slice(0, LIST_ROWS).map((project) => (
              <div className="dashboard-list-row" key={project.id}>
                <div>
                  <strong>
                    {project.project_number} – {project.title}
                  </strong>
                  <small>
                    {project.start_date || "Kein Startdatum"} · geplant bis {project.end_date || "—"}
                  </small>
                </div>
                <span className={`status status-${project.status}`}>
                  {PROJECT_STATUS_TEXT[project.status] ?? "Geplant"}
                </span>
              </div>
            ))
          )}
        </div>

        <div className="dashboard-card">
          <div className="dashboard-card-head">
            <h2>
              <TriangleAlert size={19} /> Lagerwarnungen
            </h2>
            <span>{view.stockWarnings.length} kritisch</span>
          </div>
          {view.stockWarnings.length === 0 ? (
            <div className="compact muted">
              <CircleCheck size={28} />
              <span>Alle Lagerbestände liegen über dem Mindestbestand.</span>
            </div>
          ) : (
            view.stockWarnings.slice(0, LIST_ROWS).map((material, index) => (
              // Article numbers need not be unique; the position in the list is.
              <div className="dashboard-list-row warning-row" key={index}>
                <div>
                  <strong>
                    {material.article_number} – {material.name}
                  </strong>
                  <small>
                    Mindestbestand: {formatQuantity(material.minimum_stock)} {material.unit}
                  </small>
                </div>
                <strong>
                  {formatQuantity(material.stock_quantity)} {material.unit}
                </strong>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

export const dashboardPage = DashboardPage;
