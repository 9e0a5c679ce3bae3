import { useCallback, useEffect, useState } from "react";
import { useFieldProblems } from "../../components/fieldProblems";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro, todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents, sumEuros } from "../../lib/money";
import {
  buildDatevPreparationCsv,
  buildTaxAdvisorCsv,
  datevFileName,
  saveCsvWithBom,
  taxAdvisorFileName,
} from "./accountingExports";
import {
  listIncomingInvoicesForPeriod,
  listOutgoingInvoicesForPeriod,
  type PeriodIncomingInvoice,
  type PeriodOutgoingInvoice,
} from "./incomingInvoices";
import { DateField } from "../../components/DateField";

// The VAT overview of a date range and the tax adviser's two files, built
// from the rows of the last evaluation and named after its range.

interface Evaluation {
  from: string;
  to: string;
  outgoing: PeriodOutgoingInvoice[];
  incoming: PeriodIncomingInvoice[];
}

// The first day of the month as the user's own calendar shows it.
export function firstOfLocalMonth(now = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${String(now.getMonth() + 1).padStart(2, "0")}-01`;
}

export function AccountingOverviewPage() {
  const [from, setFrom] = useState(firstOfLocalMonth);
  const [to, setTo] = useState(todayIso);
  const [evaluation, setEvaluation] = useState<Evaluation>({ from: "", to: "", outgoing: [], incoming: [] });
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const problems = useFieldProblems();

  const evaluate = useCallback(async (rangeFrom: string, rangeTo: string) => {
    try {
      const outgoing = await listOutgoingInvoicesForPeriod(rangeFrom, rangeTo);
      const incoming = await listIncomingInvoicesForPeriod(rangeFrom, rangeTo);
      setEvaluation({ from: rangeFrom, to: rangeTo, outgoing, incoming });
      setError("");
    } catch (cause) {
      console.error("Auswertung fehlgeschlagen:", cause);
      setError(errorText(cause));
    }
  }, []);

  useEffect(() => {
    void evaluate(from, to);
    // Evaluated once on opening; later only through "Auswerten".
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A date that does not read keeps the last range it did read: evaluating
  // that one instead would show its figures under the dates now in the filter.
  const evaluateFilter = () => {
    const refusal = problems.showFirst();
    if (refusal) {
      setInfo("");
      setError(refusal);
      return;
    }
    void evaluate(from, to);
  };

  const changeDate = (setter: (value: string) => void, value: string) => {
    setter(value);
    setInfo("");
    setError("");
  };

  const save = async (kind: "tax" | "datev") => {
    setInfo("");
    setError("");
    try {
      const saved =
        kind === "tax"
          ? await saveCsvWithBom(buildTaxAdvisorCsv(evaluation.outgoing, evaluation.incoming), taxAdvisorFileName(evaluation.from, evaluation.to))
          : await saveCsvWithBom(buildDatevPreparationCsv(evaluation.outgoing), datevFileName(evaluation.from, evaluation.to));
      if (saved) setInfo(kind === "tax" ? "Steuerberater-CSV wurde gespeichert." : "DATEV-Vorbereitung wurde gespeichert.");
    } catch (cause) {
      console.error("CSV-Export fehlgeschlagen:", cause);
      setError(`CSV-Export fehlgeschlagen: ${errorText(cause)}`);
    }
  };

  const outgoingGross = sumEuros(evaluation.outgoing.map((i) => i.gross));
  const incomingGross = sumEuros(evaluation.incoming.map((i) => i.gross));
  const outgoingTax = sumEuros(evaluation.outgoing.map((i) => i.tax));
  const inputTax = centsToEuros(eurosToCents(incomingGross) - eurosToCents(sumEuros(evaluation.incoming.map((i) => i.net))));

  return (
    <div className="accounting-page accounting-overview-page">
      <div className="page-heading">
        <div>
          <h1>Buchhaltung &amp; Steuerberater</h1>
          <p>Rechnungsdaten ausgeben und Umsatzsteuerwerte für den gewählten Zeitraum überblicken.</p>
        </div>
      </div>
      <div className="accounting-filter accounting-overview-filter">
        <label>
          Von
          <DateField label="Von" required problems={problems} value={from} onChange={(date) => changeDate(setFrom, date)} />
        </label>
        <label>
          Bis
          <DateField label="Bis" required problems={problems} value={to} onChange={(date) => changeDate(setTo, date)} />
        </label>
        <button type="button" className="primary-button" onClick={evaluateFilter}>
          Auswerten
        </button>
      </div>
      {info && (
        <p className="info-message" role="status">
          {info}
        </p>
      )}
      <ErrorAlert message={error} problems={problems} />
      <div className="accounting-overview-figures">
        <div className="settings-card" data-figure="outgoing-gross">
          <span>Ausgang brutto</span>
          <strong>{formatEuro(outgoingGross)}</strong>
        </div>
        <div className="settings-card" data-figure="incoming-gross">
          <span>Eingang brutto</span>
          <strong>{formatEuro(incomingGross)}</strong>
        </div>
        <div className="settings-card" data-figure="output-tax">
          <span>USt. Ausgang</span>
          <strong>{formatEuro(outgoingTax)}</strong>
        </div>
        <div className="settings-card" data-figure="input-tax">
          <span>Vorsteuer rechnerisch</span>
          <strong>{formatEuro(inputTax)}</strong>
        </div>
      </div>
      <section className="settings-card">
        <h2>Steuerberater-Übergabe</h2>
        <p>CSV mit Ausgangs- und Eingangsrechnungen, Netto, Steuer und Brutto.</p>
        <button type="button" className="secondary-button" onClick={() => void save("tax")}>
          Steuerberater-CSV
        </button>
        <h2>DATEV-Vorbereitung</h2>
        <p>
          Export mit DATEV-ähnlichen Buchungsfeldern. Konten und Gegenkonten bleiben absichtlich leer, bis der verwendete
          Kontenrahmen festgelegt ist.
        </p>
        <button type="button" className="secondary-button" onClick={() => void save("datev")}>
          DATEV-Vorbereitung
        </button>
      </section>
      <p className="accounting-note accounting-overview-note">
        <strong>Hinweis:</strong> Die DATEV-Datei ist eine vorbereitete CSV und wird nicht als offiziell zertifiziertes
        DATEV-Format ausgegeben. Für einen produktiven DATEV-Export müssen Kontenrahmen, Buchungsschlüssel und die aktuell
        gültige DATEV-Schnittstellenspezifikation passend zum Steuerberater konfiguriert werden.
      </p>
    </div>
  );
}
