import { Plus } from "lucide-react";
import { useCallback, useState } from "react";
import { askText, StatusNote, useReloadingList } from "../../components/pageParts";
import type { ListTableColumn } from "../../components/ListTable";
import { SepaListCard } from "./SepaListCard";
import {
  listSepaProfiles,
  listSepaValidationReports,
  saveSepaProfile,
  type SepaValidationProfile,
  type SepaValidationReport,
} from "./sepaValidation";

// The banks' schema profiles and the reports of every schema check. Input
// goes through the browser's prompt dialog, as on the other master data pages.

const PROFILE_COLUMNS: readonly ListTableColumn<SepaValidationProfile>[] = [
  { header: "Profil", width: "28%", cell: (p) => <strong>{p.name}</strong>, title: (p) => p.name },
  {
    header: "Schema",
    width: "28%",
    cell: (p) => `${p.messageType} · ${p.schemaVersion}`,
    title: (p) => `${p.messageType} · ${p.schemaVersion}`,
  },
  {
    header: "XSD-Datei",
    cell: (p) => (p.xsdPath === "" ? <span className="sepa-missing">XSD-Pfad fehlt</span> : p.xsdPath),
    title: (p) => p.xsdPath || "XSD-Pfad fehlt",
  },
];

const REPORT_COLUMNS: readonly ListTableColumn<SepaValidationReport>[] = [
  {
    header: "Ergebnis",
    width: "20%",
    cell: (r) => (
      <>
        <span className={r.valid ? "sepa-valid" : "sepa-invalid"}>{r.valid ? "Gültig" : "Fehler"}</span> · {r.xmlName}
      </>
    ),
    title: (r) => `${r.valid ? "Gültig" : "Fehler"} · ${r.xmlName}`,
  },
  {
    header: "Profil und Zeit",
    width: "40%",
    cell: (r) => `${r.profileName ?? "ohne Profil"} · ${r.createdAt}`,
    title: (r) => `${r.profileName ?? "ohne Profil"} · ${r.createdAt}`,
  },
  { header: "Meldung", cell: (r) => r.report || "Keine Meldung", title: (r) => r.report || "Keine Meldung" },
];

const profileKey = (p: SepaValidationProfile) => p.id;
const reportKey = (r: SepaValidationReport) => r.id;

export function SepaValidationPage() {
  const [message, setMessage] = useState("");
  const [profiles, reloadProfiles] = useReloadingList(listSepaProfiles, "SEPA-Profile konnten nicht geladen werden:", setMessage);
  const [reports, reloadReports] = useReloadingList(
    listSepaValidationReports,
    "Prüfberichte konnten nicht geladen werden:",
    setMessage,
  );

  const createProfile = useCallback(async () => {
    const name = askText("Profilname, z. B. Hausbank pain.001");
    if (!name) return;
    const schemaVersion = askText("Von Ihrer Bank geforderte pain.001/XSD-Version");
    if (!schemaVersion) return;
    const xsdPath = askText("Lokaler Pfad zur von Ihrer Bank bereitgestellten XSD-Datei") ?? "";
    try {
      await saveSepaProfile({ name, messageType: "pain.001", schemaVersion, xsdPath, note: "Bank-/Zahlungsdienstleisterprofil" });
    } catch (error) {
      // The page keeps quiet about a failed save; the cause goes to the console.
      console.error("SEPA-Profil konnte nicht gespeichert werden:", error);
      return;
    }
    setMessage("SEPA-Profil gespeichert.");
    await Promise.all([reloadProfiles(), reloadReports()]);
  }, [reloadProfiles, reloadReports]);

  return (
    <div className="sepa-validation-page">
      <div className="page-heading">
        <div>
          <h1>SEPA-Validierung</h1>
          <p>Bankabhängige XSD-Profile und technische Validierungsberichte.</p>
        </div>
        <button type="button" className="primary-button" onClick={() => void createProfile()}>
          <Plus size={18} aria-hidden="true" /> Profil
        </button>
      </div>
      <StatusNote message={message} />
      <SepaListCard
        title="Validierungsprofile"
        rows={profiles}
        columns={PROFILE_COLUMNS}
        rowKey={profileKey}
        empty="Noch kein Profil hinterlegt."
      />
      <SepaListCard title="Prüfberichte" rows={reports} columns={REPORT_COLUMNS} rowKey={reportKey} empty="Noch keine Prüfung durchgeführt." />
      <p className="muted sepa-closing-note">
        Lasuro-Ruvuva legt keine vermeintlich allgemeingültige SEPA-XSD-Version fest. Hinterlegen Sie das von Ihrer Bank
        bzw. Ihrem Zahlungsdienstleister verlangte Schema. Die technische Prüfung verwendet lokal xmllint.
      </p>
    </div>
  );
}
