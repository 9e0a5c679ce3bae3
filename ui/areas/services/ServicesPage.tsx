import { Calculator, Plus, Printer } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { listPickerMaterials } from "../materials/pickerMaterials";
import { useFieldProblems } from "../../components/fieldProblems";
import { listLaborRateProfiles, type LaborRateProfile } from "./laborRates";
import { SERVICE_CHOICE_FIELDS, type ServiceChoiceMaterial } from "./materialLines";
import { ServiceEditorCard, useServiceCard } from "./serviceEditorCard";
import { useServiceMaterialInputs } from "./serviceEditorInputs";
import { QuickCalculationWindow, useQuickCalculation } from "./serviceQuickCalculation";
import { deleteService, listServices, type CatalogService } from "./services";
import { useServicesBulkChange } from "./servicesBulkChange";
import { minutesText, searchServices, serviceReportRows } from "./servicesList";
import { ServicesBulkWindow, ServicesPrintWindow } from "./servicesWindows";
import { ListSearch } from "../../components/ListSearch";

// The service catalogue: list and search, marking, deletion and the printed
// service list. The editor card with its material lines, the quick
// calculation window and the mass change each live in a file of their own.

export function ServicesPage() {
  const [services, setServices] = useState<CatalogService[]>([]);
  const [materials, setMaterials] = useState<ServiceChoiceMaterial[]>([]);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [search, setSearch] = useState("");
  const [marked, setMarked] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState("");
  const problems = useFieldProblems();
  const [printOpen, setPrintOpen] = useState(false);
  const [printer, setPrinter] = useState("");

  const [loading, setLoading] = useState(true);

  const reload = useCallback(async (): Promise<CatalogService[] | null> => {
    setLoading(true);
    try {
      const loadedServices = await listServices();
      setServices(loadedServices);
      setMaterials(await listPickerMaterials(SERVICE_CHOICE_FIELDS));
      setProfiles(await listLaborRateProfiles());
      return loadedServices;
    } catch (error) {
      console.error("Leistungsstamm laden fehlgeschlagen:", error);
      setMessage(`Leistungsstamm konnte nicht geladen werden: ${errorText(error)}`);
      return null;
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const inputs = useServiceMaterialInputs(materials, problems);
  const editor = useServiceCard({ services, problems, inputs, reload, setMessage });
  const calculation = useQuickCalculation({ problems, inputs, reload, setMessage });
  const bulk = useServicesBulkChange({ marked, setMarked, reload, setMessage });
  // A field's refusal leaves the page's message once the field reads.
  const shownMessage = bulk.bulkProblems.stillShown(problems.stillShown(message));
  const { card, cardShown, openCard, dropDeleted } = editor;
  const { calc, calcShown, openCalc } = calculation;

  const shown = useMemo(() => searchServices(services, search), [services, search]);
  const allMarked = services.length > 0 && services.every((service) => marked.has(service.id));

  const toggleMark = useCallback((id: string) => {
    setMarked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  function toggleAll() {
    setMarked(allMarked ? new Set() : new Set(services.map((service) => service.id)));
  }

  const remove = useCallback(
    async (service: CatalogService) => {
      if (!window.confirm("Leistung wirklich löschen?")) return;
      try {
        await deleteService(service.id);
      } catch (error) {
        console.error("Leistung löschen fehlgeschlagen:", error);
        setMessage(`Leistung konnte nicht gelöscht werden: ${errorText(error)}`);
        return;
      }
      await reload();
      dropDeleted(service.id);
    },
    [reload, dropDeleted],
  );

  const columns = useMemo<ListTableColumn<CatalogService>[]>(
    () => [
      {
        header: "",
        ariaLabel: "Auswahl",
        width: "48px",
        cell: (s) => (
          <input
            type="checkbox"
            aria-label={`Leistung ${s.serviceNumber} auswählen`}
            checked={marked.has(s.id)}
            onChange={() => toggleMark(s.id)}
          />
        ),
      },
      { header: "Nr.", width: "70px", cell: (s) => s.serviceNumber, title: (s) => s.serviceNumber },
      // The name keeps room for a few words; at the window's minimum width
      // the figures scroll sideways beneath the buttons instead of the three
      // worded buttons squeezing the name to nothing.
      { header: "Leistung", minWidth: 160, cell: (s) => <strong>{s.name}</strong>, title: (s) => s.name },
      { header: "Einheit", width: "78px", cell: (s) => s.unit, title: (s) => s.unit },
      { header: "Zeit", width: "100px", cell: (s) => minutesText(s.timePerUnit), title: (s) => minutesText(s.timePerUnit) },
      { header: "kalk. Preis", width: "104px", cell: (s) => formatEuro(s.calculatedPrice), title: (s) => formatEuro(s.calculatedPrice) },
      { header: "VK", width: "104px", cell: (s) => formatEuro(s.salePrice), title: (s) => formatEuro(s.salePrice) },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "290px",
        kind: "actions",
        cell: (s) => (
          <>
            <button type="button" className="secondary-button" onClick={() => void openCard(s)}>
              Bearbeiten
            </button>
            <button type="button" className="secondary-button" title="Kalkulation" onClick={() => void openCalc(s)}>
              <Calculator size={15} aria-hidden="true" /> Kalkulation
            </button>
            <button type="button" className="secondary-button" onClick={() => void remove(s)}>
              Löschen
            </button>
          </>
        ),
      },
    ],
    [marked, toggleMark, openCard, openCalc, remove],
  );

  const reportRows = serviceReportRows(shown, marked);

  return (
    <div className="services-page" aria-busy={loading}>
      <div className="page-heading">
        <div>
          <h1>Leistungsstamm</h1>
          <p>Leistungen mit Lohn-, Material- und Zuschlagskalkulation verwalten.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" disabled={shown.length === 0} onClick={() => setPrintOpen(true)}>
            <Printer size={18} aria-hidden="true" /> Liste drucken
          </button>
          <button type="button" className="primary-button" onClick={() => editor.openNewCard(profiles)}>
            <Plus size={18} aria-hidden="true" /> Leistung anlegen
          </button>
        </div>
      </div>
      {/* While the card is open its own messages stand in it, beside the
          button that caused them: the page's top is out of sight by then. */}
      {!card && <StatusNote message={shownMessage} />}
      {printOpen && (
        <ServicesPrintWindow
          rows={reportRows}
          markedCount={marked.size}
          printer={printer}
          onPrinterChange={setPrinter}
          onClose={() => setPrintOpen(false)}
        />
      )}
      {card && cardShown && (
        <ServiceEditorCard
          editor={editor}
          card={card}
          cardShown={cardShown}
          profiles={profiles}
          problems={problems}
          inputs={inputs}
          message={shownMessage}
          setMessage={setMessage}
        />
      )}
      <div className="table-card">
        <div className="table-toolbar services-toolbar">
          <ListSearch placeholder="Leistung suchen..." value={search} onChange={setSearch} />
          <h2>
            Leistungen <span className="muted">{`${marked.size} ausgewählt`}</span>
          </h2>
          <label className="check-label">
            <input type="checkbox" title="Alle Leistungen auswählen" aria-label="Alle Leistungen auswählen" checked={allMarked} disabled={services.length === 0} onChange={toggleAll} />
          </label>
          <button type="button" className="secondary-button" disabled={services.length === 0} onClick={toggleAll}>
            {allMarked ? "Alle abwählen" : "Alle auswählen"}
          </button>
          <button type="button" className="secondary-button" disabled={marked.size === 0} onClick={() => setMarked(new Set())}>
            Auswahl aufheben
          </button>
          <button
            type="button"
            className="secondary-button"
            title="Massenänderung"
            disabled={marked.size === 0}
            onClick={bulk.openBulk}
          >
            {`Massenänderung (${marked.size})`}
          </button>
        </div>
        <ListTable rows={shown} columns={columns} rowKey={(s) => s.id} rowAttributes={(s) => ({ "data-service-id": s.id })} label="Leistungen" />
      </div>
      {bulk.bulkOpen && (
        <ServicesBulkWindow
          count={marked.size}
          ticked={bulk.ticked}
          values={bulk.bulkValues}
          message={shownMessage}
          onTick={bulk.tick}
          onValues={bulk.setBulkValues}
          onApply={() => void bulk.applyBulk()}
          problems={bulk.bulkProblems}
          onClose={bulk.closeBulk}
        />
      )}
      {calc && calcShown && (
        <QuickCalculationWindow calculation={calculation} calc={calc} calcShown={calcShown} profiles={profiles} problems={problems} inputs={inputs} />
      )}
      {editor.unsaved.prompt}
      {calculation.unsaved.prompt}
      {bulk.unsaved.prompt}
    </div>
  );
}
