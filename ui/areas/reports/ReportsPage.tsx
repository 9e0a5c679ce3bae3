import { BriefcaseBusiness, HandCoins, HardHat, Printer, ReceiptText, Users, UserRoundCog, WalletCards } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { choosePdfPath, exportJournalPdf } from "../../documents/pdfExportBridge";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { emptyReportFigures, loadOverviewStatistics, type OverviewStatistics } from "./overviewStatistics";
import { buildReportHtml, REPORT_FILE_NAME } from "./reportDocument";
import { StatCard } from "./StatCard";

// Seven key figures on cards, saved as a one-page PDF on request. The PDF is
// offered only once a load has succeeded: a sheet of zeros dated today would
// be a wrong document.

type Message = { kind: "error" | "info"; text: string } | null;

export function ReportsPage() {
  const [figures, setFigures] = useState<OverviewStatistics>(emptyReportFigures);
  const [loaded, setLoaded] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    try {
      const next = await loadOverviewStatistics();
      if (!alive.current) return;
      setFigures(next);
      setLoaded(true);
      setMessage(null);
    } catch (error) {
      console.error("Auswertungen konnten nicht geladen werden:", error);
      if (alive.current) setMessage({ kind: "error", text: errorText(error) });
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  async function savePdf() {
    setMessage(null);
    try {
      const path = await choosePdfPath(REPORT_FILE_NAME);
      if (path === null) return;
      await exportJournalPdf(buildReportHtml(figures), path);
      setMessage({ kind: "info", text: "Auswertung wurde als PDF gespeichert." });
    } catch (error) {
      console.error("PDF konnte nicht erstellt werden:", error);
      setMessage({ kind: "error", text: `PDF konnte nicht erstellt werden: ${errorText(error)}` });
    }
  }

  return (
    <div className="reports-page">
      <div className="page-heading">
        <div>
          <h1>Auswertungen</h1>
          <p>Betriebliche Kennzahlen und Übersichten auf einen Blick.</p>
        </div>
        <div>
          <button type="button" className="secondary-button" disabled={!loaded} onClick={() => void savePdf()}>
            <Printer size={16} /> Drucken / PDF
          </button>
          <button type="button" className="primary-button" onClick={() => void load()}>
            Aktualisieren
          </button>
        </div>
      </div>
      {message?.kind === "error" ? (
        <div className="error-box" role="alert">
          {message.text}
        </div>
      ) : null}
      {message?.kind === "info" ? <div className="info-message">{message.text}</div> : null}
      <div className="journal-cards">
        <StatCard label="Kunden" value={String(figures.customerCount)} icon={<Users size={28} />} />
        <StatCard label="Projekte" value={String(figures.projectCount)} icon={<BriefcaseBusiness size={28} />} />
        <StatCard label="Mitarbeiter" value={String(figures.employeeCount)} icon={<UserRoundCog size={28} />} />
        <StatCard label="Betriebsmittel" value={String(figures.equipmentCount)} icon={<HardHat size={28} />} />
      </div>
      <div className="journal-cards reports-money">
        <StatCard label="Offene Forderungen" value={formatEuro(figures.openReceivables)} icon={<HandCoins size={28} />} />
        <StatCard label="Ausgangsrechnungen brutto" value={formatEuro(figures.invoiceGrossTotal)} icon={<ReceiptText size={28} />} />
        <StatCard label="Eingangsrechnungen brutto" value={formatEuro(figures.incomingGrossTotal)} icon={<WalletCards size={28} />} />
      </div>
    </div>
  );
}
