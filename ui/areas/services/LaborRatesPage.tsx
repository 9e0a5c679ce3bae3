import { Plus } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, StatusNote, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { FigureField, NumberField } from "./calculationFields";
import { useFieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import {
  calculateLaborRate,
  deleteLaborRateProfile,
  laborRateSaveErrorText,
  listLaborRateProfiles,
  newLaborRateProfile,
  saveLaborRateProfile,
  type LaborRateProfile,
} from "./laborRates";

// The labour-rate profiles: wage, burden, overhead and profit give the hourly
// rate that services copy when a profile is chosen for them.

const input = (key: string, label: string): FigureInput => ({ id: `labor-rate-${key}`, label });
const WAGE = input("wage", "Produktiver Stundenlohn (€)");
const BURDEN = input("burden", "Lohnnebenkosten (%)");
const OVERHEAD = input("overhead", "Gemeinkosten (%)");
const PROFIT = input("profit", "Gewinn / Zuschlag (%)");
const INPUTS = [WAGE, BURDEN, OVERHEAD, PROFIT];

function percentText(value: number): string {
  return `${value} %`;
}

export function LaborRatesPage() {
  const [message, setMessage] = useState("");
  // The editor's refusals stand in its card, where the field it names is.
  const [refusal, setRefusal] = useState("");
  const problems = useFieldProblems();
  const formFigures = useFormFigures(problems, INPUTS);
  const [editing, setEditing] = useState<LaborRateProfile | null>(null);
  // The profile as the editor opened it: what leaving compares with.
  const [opened, setOpened] = useState<LaborRateProfile | null>(null);
  const [profiles, reload] = useReloadingList(
    listLaborRateProfiles,
    "Lohnkalkulationsansätze konnten nicht geladen werden:",
    setMessage,
  );

  const unsaved = useUnsavedChanges({
    dirty: () => editing !== null && (problems.first() !== null || !sameEntries(opened, editing)),
    save,
    what: editing && editing.name.trim() !== "" ? `Lohnkalkulationsansatz ${editing.name.trim()}` : "dem Lohnkalkulationsansatz",
  });
  const { confirmLeave } = unsaved;
  // Another profile (or none) replaces the editor once its entries are let go.
  const open = useCallback(
    (profile: LaborRateProfile | null) => {
      void confirmLeave().then((mayLeave) => {
        if (!mayLeave) return;
        setEditing(profile);
        setOpened(profile);
        setRefusal("");
        if (profile) setMessage("");
      });
    },
    [confirmLeave],
  );

  const remove = useCallback(
    async (profile: LaborRateProfile) => {
      if (!window.confirm("Lohnkalkulationsansatz wirklich löschen?")) return;
      try {
        await deleteLaborRateProfile(profile.id);
        setMessage("Lohnkalkulationsansatz gelöscht.");
        await reload();
      } catch (error) {
        console.error("Lohnkalkulationsansatz löschen fehlgeschlagen:", error);
        setMessage(errorText(error));
      }
    },
    [reload],
  );

  // The name keeps room for a few words; at the window's minimum width the
  // figures scroll sideways beneath the buttons instead of squeezing it.
  const columns = useMemo<ListTableColumn<LaborRateProfile>[]>(
    () => [
      { header: "Bezeichnung", minWidth: 130, cell: (p) => <strong>{p.name}</strong>, title: (p) => p.name },
      { header: "Stundenlohn", width: "108px", cell: (p) => formatEuro(p.baseHourlyWage), title: (p) => formatEuro(p.baseHourlyWage) },
      { header: "Lohnnebenkosten", width: "140px", cell: (p) => percentText(p.laborBurdenPercent), title: (p) => percentText(p.laborBurdenPercent) },
      { header: "Gemeinkosten", width: "120px", cell: (p) => percentText(p.overheadPercent), title: (p) => percentText(p.overheadPercent) },
      { header: "Gewinn/Zuschlag", width: "140px", cell: (p) => percentText(p.profitPercent), title: (p) => percentText(p.profitPercent) },
      { header: "Verrechnungssatz", width: "140px", cell: (p) => formatEuro(p.calculatedHourlyRate), title: (p) => formatEuro(p.calculatedHourlyRate) },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "176px",
        kind: "actions",
        cell: (p) => (
          <>
            <button type="button" className="secondary-button" onClick={() => open({ ...p })}>
              Bearbeiten
            </button>
            <button type="button" className="secondary-button" onClick={() => void remove(p)}>
              Löschen
            </button>
          </>
        ),
      },
    ],
    [remove, open],
  );

  // True once the profile is stored and the editor closed.
  async function save(): Promise<boolean> {
    if (!editing) return true;
    if (editing.name.trim() === "") {
      setRefusal("Bitte eine Bezeichnung eingeben.");
      return false;
    }
    const fieldRefusal = problems.showFirst();
    if (fieldRefusal) {
      setRefusal(fieldRefusal);
      return false;
    }
    try {
      await saveLaborRateProfile({ ...editing, ...calculateLaborRate(editing), updatedAt: new Date().toISOString() });
    } catch (error) {
      // The editor stays open with what was typed.
      console.error("Lohnkalkulationsansatz speichern fehlgeschlagen:", error);
      setRefusal(laborRateSaveErrorText(error));
      return false;
    }
    setRefusal("");
    setEditing(null);
    setOpened(null);
    setMessage("Lohnkalkulationsansatz gespeichert.");
    await reload();
    return true;
  }

  const figures = editing ? calculateLaborRate(editing) : null;
  // Each figure builds on the ones before it.
  const laborCostHourly = figures && formFigures.of(figures.laborCostHourly, [WAGE, BURDEN]);
  const overheadCostHourly = figures && formFigures.of(figures.overheadCostHourly, [WAGE, BURDEN, OVERHEAD]);
  const calculatedHourlyRate = figures && formFigures.of(figures.calculatedHourlyRate, INPUTS);
  const change = (fields: Partial<LaborRateProfile>) => setEditing((current) => (current ? { ...current, ...fields } : current));

  return (
    <div>
      <div className="page-heading">
        <div>
          <h1>Lohnkalkulationsansätze</h1>
          <p>Stundenlohn, Lohnnebenkosten, Gemeinkosten und Zuschläge zentral kalkulieren.</p>
        </div>
        <button
          type="button"
          className="primary-button"
          onClick={() => open(newLaborRateProfile())}
        >
          <Plus size={18} aria-hidden="true" /> Ansatz anlegen
        </button>
      </div>
      <StatusNote message={message} />
      <div className="table-card labor-rates-table">
        <ListTable rows={profiles} columns={columns} rowKey={(p) => p.id} label="Lohnkalkulationsansätze" />
      </div>
      {editing && figures && (
        <div className="card labor-rate-editor">
          <h2>{editing.name.trim() || "Neuer Lohnkalkulationsansatz"}</h2>
          <ErrorAlert message={refusal} problems={problems} />
          <div className="form-grid">
            <label>
              Bezeichnung
              <input type="text" value={editing.name} placeholder="z. B. Geselle" onChange={(e) => change({ name: e.target.value })} />
            </label>
            <NumberField problems={problems} {...WAGE} value={editing.baseHourlyWage} onChange={(v) => change({ baseHourlyWage: v })} />
            <NumberField problems={problems} {...BURDEN} value={editing.laborBurdenPercent} onChange={(v) => change({ laborBurdenPercent: v })} />
            <FigureField label="Lohnkosten je Stunde (€)" value={laborCostHourly} />
            <NumberField problems={problems} {...OVERHEAD} value={editing.overheadPercent} onChange={(v) => change({ overheadPercent: v })} />
            <FigureField label="Gemeinkosten je Stunde (€)" value={overheadCostHourly} />
            <NumberField problems={problems} {...PROFIT} value={editing.profitPercent} onChange={(v) => change({ profitPercent: v })} />
            <FigureField label="Kalkulierter Verrechnungssatz (€ / Std.)" value={calculatedHourlyRate} />
            <FigureField label="Kalkulierte Lohnminute (€ / Min.)" value={calculatedHourlyRate === null ? null : calculatedHourlyRate / 60} decimals={5} />
            <IncompleteSumsNote note={formFigures.incomplete} className="span-two" />
          </div>
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={() => open(null)}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={() => void save()}>
              Ansatz speichern
            </button>
          </div>
        </div>
      )}
      {unsaved.prompt}
    </div>
  );
}
