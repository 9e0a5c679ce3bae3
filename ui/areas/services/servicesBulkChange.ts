import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { bulkUpdateServices } from "./services";
import { bulkChangeOf, initialBulkValues, type BulkField, type BulkValues } from "./servicesWindows";

// The services page's mass change: the ticked fields and their values, kept
// while the window is open, applied to the marked services at once.

interface BulkChangeOptions {
  marked: ReadonlySet<string>;
  setMarked: Dispatch<SetStateAction<ReadonlySet<string>>>;
  reload: () => Promise<unknown>;
  setMessage: Dispatch<SetStateAction<string>>;
}

export function useServicesBulkChange({ marked, setMarked, reload, setMessage }: BulkChangeOptions) {
  const [bulkOpen, setBulkOpen] = useState(false);
  const [ticked, setTicked] = useState<ReadonlySet<BulkField>>(new Set());
  const [bulkValues, setBulkValues] = useState<BulkValues>(initialBulkValues);
  // The mass change as its window opened it, or as the last apply left it:
  // what closing compares with and what discarding goes back to.
  const bulkKept = useRef<{ ticked: ReadonlySet<BulkField>; values: BulkValues }>({ ticked: new Set(), values: initialBulkValues });
  // The window's own: an unreadable entry left in the editor card neither
  // holds up a mass change nor counts as one.
  const bulkProblems = useFieldProblems();
  useFieldProblemsRevision(bulkProblems);

  // True once the change is stored and the window closed.
  async function applyBulk(): Promise<boolean> {
    const refuse = (text: string) => {
      setMessage(text);
      return false;
    };
    if (marked.size === 0) return refuse("Keine Leistungen ausgewählt.");
    const refusal = bulkProblems.showFirst();
    if (refusal) return refuse(refusal);
    const change = bulkChangeOf(ticked, bulkValues);
    if (Object.keys(change).length === 0) return refuse("Bitte mindestens ein Feld für die Massenänderung aktivieren.");
    try {
      const count = await bulkUpdateServices([...marked], change);
      bulkKept.current = { ticked: new Set(), values: bulkValues };
      await reload();
      setBulkOpen(false);
      setMarked(new Set());
      setTicked(new Set());
      setMessage(`${count.toLocaleString("de-DE")} Leistungen geändert.`);
      return true;
    } catch (error) {
      console.error("Leistungs-Massenänderung fehlgeschlagen", error);
      return refuse(`Massenänderung fehlgeschlagen: ${error ? errorText(error) : "unbekannter Fehler"}`);
    }
  }

  // Ticks compare as a list: two sets hold no keys to compare.
  const bulkEntries = (entries: { ticked: ReadonlySet<BulkField>; values: BulkValues }) => ({
    ticked: [...entries.ticked].sort(),
    values: entries.values,
  });
  const bulkUnsaved = useUnsavedChanges({
    dirty: () =>
      bulkOpen && (bulkProblems.first() !== null || !sameEntries(bulkEntries(bulkKept.current), bulkEntries({ ticked, values: bulkValues }))),
    save: applyBulk,
    what: marked.size === 1 ? "der ausgewählten Leistung" : `den ${marked.size.toLocaleString("de-DE")} ausgewählten Leistungen`,
  });
  const openBulk = () => {
    setMessage("");
    bulkKept.current = { ticked, values: bulkValues };
    setBulkOpen(true);
  };
  const closeBulk = () => {
    void bulkUnsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setBulkOpen(false);
      setTicked(bulkKept.current.ticked);
      setBulkValues(bulkKept.current.values);
    });
  };
  const tick = (field: BulkField, on: boolean) =>
    setTicked((current) => {
      const next = new Set(current);
      if (on) next.add(field);
      else next.delete(field);
      return next;
    });

  return {
    bulkOpen,
    ticked,
    bulkValues,
    setBulkValues,
    bulkProblems,
    unsaved: bulkUnsaved,
    applyBulk,
    openBulk,
    closeBulk,
    tick,
  };
}
