import { MAX_AMOUNT, NumberField as SharedNumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { UNSHOWN_FIGURE, type FigureInput, type FormFigures } from "../../components/refusedFigures";
import { formatEuroFigure } from "../../lib/format";
import { formatGermanNumber } from "../../lib/germanNumber";
import { roundPrice } from "../../lib/money";
import type { ServiceCalculation } from "./services";

// The boxes the calculation forms of this area share: a number box that
// stands empty while its value is 0 and counts an emptied box as 0, and a
// read-only figure with a fixed number of decimals (also empty at 0, "—"
// while a field it is computed from does not read). Percentages and rates
// carry up to four decimals.

export function numberOrZero(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

// A figure of two decimals is a euro amount and shows the cents it is saved
// with; a rate per minute keeps its five decimals.
function figureDigits(value: number, decimals: number): string {
  return decimals === 2 ? formatEuroFigure(value) : formatGermanNumber(value, decimals, decimals);
}

export function figureText(value: number, decimals: number): string {
  return value === 0 || !Number.isFinite(value) ? "" : figureDigits(value, decimals);
}

interface NumberFieldProps {
  // Names the field for the figures computed from it (see refusedFigures).
  id?: string;
  label: string;
  value: number;
  onChange: (value: number) => void;
  problems: FieldProblems | undefined;
  readOnly?: boolean;
  disabled?: boolean;
  // Not read by the form for now (see the shared number field).
  unread?: boolean;
  min?: number;
}

export function NumberField({ id, label, value, onChange, problems, readOnly, disabled, unread, min = 0 }: NumberFieldProps) {
  return (
    <label>
      {label}
      <SharedNumberField
        id={id}
        label={label}
        min={min}
        max={MAX_AMOUNT}
        decimals={4}
        zeroAsEmpty
        problems={problems}
        value={value}
        readOnly={readOnly}
        disabled={disabled}
        unread={unread}
        onChange={(entered) => onChange(entered ?? 0)}
      />
    </label>
  );
}

// An amount that rounds to no cent stands empty like a 0.
export function FigureField({ label, value, decimals = 2, alwaysShown = false }: { label: string; value: number | null; decimals?: number; alwaysShown?: boolean }) {
  const amount = value !== null && decimals === 2 ? roundPrice(value) : value;
  const shown = amount === null ? UNSHOWN_FIGURE : alwaysShown ? figureDigits(amount, decimals) : figureText(amount, decimals);
  return (
    <label>
      {label}
      <input type="text" value={shown} readOnly tabIndex={-1} className="readonly-figure" />
    </label>
  );
}

// The typed fields a service's calculation is computed from, as one form
// (`form` keeps its ids apart from another form's on the page) labels them.
export interface ServiceFigureInputs {
  timePerUnit: FigureInput;
  hourlyRate: FigureInput;
  equipmentCost: FigureInput;
  otherCost: FigureInput;
  markupPercent: FigureInput;
}

export function serviceFigureInputs(form: string, equipmentLabel = "Betriebsmittelkosten (€)"): ServiceFigureInputs {
  const input = (key: string, label: string): FigureInput => ({ id: `${form}-${key}`, label });
  return {
    timePerUnit: input("time-per-unit", "Zeitansatz je Einheit (Min.)"),
    hourlyRate: input("hourly-rate", "Stunden-Verrechnungssatz (€)"),
    equipmentCost: input("equipment-cost", equipmentLabel),
    otherCost: input("other-cost", "Sonstige Kosten (€)"),
    markupPercent: input("markup-percent", "Zuschlag (%)"),
  };
}

export interface ShownServiceFigures {
  laborMinute: number | null;
  laborCost: number | null;
  baseCost: number | null;
  calculatedPrice: number | null;
}

// Each figure of the calculation, or null while a field it builds on does
// not read: the markup leaves the base standing, the costs take both down.
export function shownServiceFigures(
  figures: FormFigures,
  inputs: ServiceFigureInputs,
  calculation: ServiceCalculation,
  hourlyRate: number,
): ShownServiceFigures {
  const labor = [inputs.timePerUnit, inputs.hourlyRate];
  const base = [...labor, inputs.equipmentCost, inputs.otherCost];
  return {
    laborMinute: figures.of(hourlyRate / 60, [inputs.hourlyRate]),
    laborCost: figures.of(calculation.laborCost, labor),
    baseCost: figures.of(calculation.baseCost, base),
    calculatedPrice: figures.of(calculation.calculatedPrice, [...base, inputs.markupPercent]),
  };
}
