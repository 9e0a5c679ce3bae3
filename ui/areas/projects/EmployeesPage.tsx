import { Pencil, Plus, Trash2 } from "lucide-react";
import { NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { listLaborRateProfiles, type LaborRateProfile } from "../services/laborRates";
import { deleteEmployee, listEmployees, nextEmployeeNumber, saveEmployee, type Employee } from "./employees";
import { ListSearch } from "../../components/ListSearch";

// The employee master data: list, search, the edit dialog and deletion. An
// employee's status decides whether planning and time forms offer him; his
// labour-rate profile prices his hours in the post-calculation.

const DASH = "—";

// The stored status word is searched: "inactive" finds the inactive
// employees, "Inaktiv" does not.
export function filterEmployees(employees: readonly Employee[], search: string): Employee[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...employees];
  return employees.filter((employee) =>
    [employee.employeeNumber, employee.firstName, employee.lastName, employee.role, employee.status]
      .map((value) => (value === null || value === undefined ? "" : String(value)))
      .join(" ")
      .toLowerCase()
      .includes(needle),
  );
}

export function newEmployeeRecord(employees: readonly Employee[]): Employee {
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    employeeNumber: nextEmployeeNumber(employees),
    firstName: "",
    lastName: "",
    phone: "",
    email: "",
    role: "",
    weeklyHours: 40,
    laborRateProfileId: null,
    status: "active",
    createdAt: now,
    updatedAt: now,
  };
}

export const EMPLOYEE_NAME_MISSING = "Bitte Vor- und Nachnamen eingeben.";

export function profileOptionLabel(profile: LaborRateProfile): string {
  const rate = Number(profile.calculatedHourlyRate ?? 0).toLocaleString("de-DE", { minimumFractionDigits: 2 });
  return `${profile.name} – ${rate} €/Std.`;
}

function employeeName(employee: Employee): string {
  return `${employee.firstName} ${employee.lastName}`;
}

const employeeRowKey = (employee: Employee) => employee.id;
const employeeRowAttributes = (employee: Employee) => ({ "data-employee-id": employee.id });

export interface EmployeesPageProps {
  confirm?: (text: string) => boolean;
}

export function EmployeesPage({ confirm = (text) => window.confirm(text) }: EmployeesPageProps) {
  const [employees, setEmployees] = useState<Employee[]>([]);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Employee | null>(null);
  // The employee as the dialog opened him: what closing compares with.
  const [openedEmployee, setOpenedEmployee] = useState<Employee | null>(null);
  const [dialogMessage, setDialogMessage] = useState("");
  const problems = useFieldProblems();
  const [pageMessage, setPageMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    const fresh = await listEmployees();
    if (mounted.current) setEmployees(fresh);
  }, []);

  useEffect(() => {
    void (async () => {
      try {
        const [list, rates] = await Promise.all([listEmployees(), listLaborRateProfiles()]);
        if (!mounted.current) return;
        setEmployees(list);
        setProfiles(rates);
      } catch (error) {
        console.error("Mitarbeiter laden fehlgeschlagen:", error);
        if (mounted.current) setPageMessage(`Mitarbeiter konnten nicht geladen werden: ${errorText(error)}`);
      }
    })();
  }, []);

  const filtered = useMemo(() => filterEmployees(employees, search), [employees, search]);

  const confirmRef = useRef(confirm);
  confirmRef.current = confirm;

  const edit = useCallback((employee: Employee) => {
    setEditing({ ...employee });
    setOpenedEmployee({ ...employee });
    setDialogMessage("");
  }, []);

  // The schema takes the employee's assignments and time entries with him.
  const remove = useCallback(
    async (employee: Employee) => {
      if (!confirmRef.current("Mitarbeiter wirklich löschen?")) return;
      try {
        await deleteEmployee(employee.id);
        await reload();
        setPageMessage("");
      } catch (error) {
        console.error("Mitarbeiter löschen fehlgeschlagen:", error);
        setPageMessage(`Mitarbeiter konnte nicht gelöscht werden: ${errorText(error)}`);
      }
    },
    [reload],
  );

  const columns = useMemo<ListTableColumn<Employee>[]>(() => {
    const orDash = (text: string) => text || DASH;
    return [
      { header: "Nr.", width: "64px", cell: (employee) => employee.employeeNumber },
      { header: "Name", cell: (employee) => <strong>{employeeName(employee)}</strong>, title: employeeName },
      // Narrow enough that the name keeps room down to the window's minimum
      // width; a cut entry shows in full on hover.
      { header: "Funktion", width: "12%", cell: (employee) => orDash(employee.role), title: (employee) => employee.role },
      { header: "Telefon", width: "140px", cell: (employee) => orDash(employee.phone), title: (employee) => employee.phone },
      { header: "E-Mail", width: "16%", cell: (employee) => orDash(employee.email), title: (employee) => employee.email },
      {
        header: "Status",
        width: "90px",
        cell: (employee) =>
          employee.status === "active" ? <span className="status status-active">Aktiv</span> : <span className="status status-paused">Inaktiv</span>,
      },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "88px",
        kind: "actions",
        cell: (employee) => (
          <>
            <button type="button" title="Mitarbeiter bearbeiten" aria-label="Mitarbeiter bearbeiten" onClick={() => edit(employee)}>
              <Pencil size={17} aria-hidden="true" />
            </button>
            <button type="button" title="Mitarbeiter löschen" aria-label="Mitarbeiter löschen" onClick={() => void remove(employee)}>
              <Trash2 size={17} aria-hidden="true" />
            </button>
          </>
        ),
      },
    ];
  }, [edit, remove]);

  // True once the employee is stored and the dialog closed.
  async function save(): Promise<boolean> {
    if (!editing || saving) return false;
    if (editing.firstName.trim() === "" || editing.lastName.trim() === "") {
      setDialogMessage(EMPLOYEE_NAME_MISSING);
      return false;
    }
    const refusal = problems.showFirst();
    if (refusal) {
      setDialogMessage(refusal);
      return false;
    }
    setSaving(true);
    try {
      await saveEmployee({ ...editing, updatedAt: nowIso() });
      await reload();
      if (!mounted.current) return true;
      setEditing(null);
      setDialogMessage("");
      return true;
    } catch (error) {
      console.error("Mitarbeiter speichern fehlgeschlagen:", error);
      if (mounted.current) setDialogMessage(`Mitarbeiter konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    } finally {
      if (mounted.current) setSaving(false);
    }
  }

  const unsaved = useUnsavedChanges({
    dirty: () => editing !== null && (problems.first() !== null || !sameEntries(openedEmployee, editing)),
    save,
    what: editing ? `Mitarbeiter Nr. ${editing.employeeNumber}` : "dem Mitarbeiter",
  });
  const closeDialog = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setEditing(null);
    });
  };

  function change(fields: Partial<Employee>) {
    setEditing((current) => (current ? { ...current, ...fields } : current));
  }

  return (
    <div className="employees-page list-page">
      <div className="page-heading">
        <div>
          <h1>Mitarbeiter</h1>
          <p>Mitarbeiter und Stammdaten zentral verwalten.</p>
        </div>
        <div>
          <button type="button" className="primary-button" onClick={() => edit(newEmployeeRecord(employees))}>
            <Plus size={17} aria-hidden="true" />
            Mitarbeiter anlegen
          </button>
        </div>
      </div>

      <ErrorAlert message={pageMessage} />

      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Mitarbeiter suchen..." label="Mitarbeiter suchen" value={search} onChange={setSearch} />
          <span className="muted">{filtered.length} Mitarbeiter</span>
        </div>
        {filtered.length === 0 ? (
          <div className="empty-state">Noch keine Mitarbeiter vorhanden.</div>
        ) : (
          <ListTable rows={filtered} columns={columns} rowKey={employeeRowKey} rowAttributes={employeeRowAttributes} label="Mitarbeiterliste" />
        )}
      </div>

      {editing && (
        <div className="modal-backdrop">
          <div className="modal employee-modal" role="dialog" aria-modal="true" aria-labelledby="employee-dialog-title">
            <ModalHeader titleId="employee-dialog-title" title={editing.firstName === "" && editing.lastName === "" ? "Neuer Mitarbeiter" : employeeName(editing)} subtitle={`Mitarbeiter Nr. ${editing.employeeNumber}`} onClose={closeDialog} />
            <div className="modal-body form-body">
              <ErrorAlert message={dialogMessage} problems={problems} />
              <div className="form-grid">
                <label>
                  Vorname
                  <input value={editing.firstName} onChange={(event) => change({ firstName: event.target.value })} />
                </label>
                <label>
                  Nachname
                  <input value={editing.lastName} onChange={(event) => change({ lastName: event.target.value })} />
                </label>
                <label>
                  Funktion / Beruf
                  <input placeholder="z. B. Malermeister" value={editing.role} onChange={(event) => change({ role: event.target.value })} />
                </label>
                <label>
                  Wochenstunden
                  <NumberField
                    key={editing.id}
                    label="Wochenstunden"
                    min={0}
                    max={7 * 24}
                    decimals={2}
                    zeroAsEmpty
                    problems={problems}
                    value={editing.weeklyHours}
                    onChange={(hours) => change({ weeklyHours: hours ?? 0 })}
                  />
                </label>
                <label className="span-2">
                  Lohnkalkulationsansatz
                  <select
                    value={editing.laborRateProfileId ?? ""}
                    onChange={(event) => change({ laborRateProfileId: event.target.value === "" ? null : event.target.value })}
                  >
                    <option value="">Kein Ansatz</option>
                    {profiles.map((profile) => (
                      <option key={profile.id} value={profile.id}>
                        {profileOptionLabel(profile)}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Telefon
                  <input value={editing.phone} onChange={(event) => change({ phone: event.target.value })} />
                </label>
                <label>
                  E-Mail
                  <input type="email" value={editing.email} onChange={(event) => change({ email: event.target.value })} />
                </label>
                <label>
                  Status
                  <select
                    value={editing.status}
                    onChange={(event) => change({ status: event.target.value === "inactive" ? "inactive" : "active" })}
                  >
                    <option value="active">Aktiv</option>
                    <option value="inactive">Inaktiv</option>
                  </select>
                </label>
              </div>
              <div className="modal-footer">
                <button type="button" className="secondary-button" onClick={closeDialog}>
                  Abbrechen
                </button>
                <button type="button" className="primary-button" disabled={saving} onClick={() => void save()}>
                  Mitarbeiter speichern
                </button>
              </div>
            </div>
          </div>
        </div>
      )}
      {unsaved.prompt}
    </div>
  );
}
