import { Check, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { getSessionUser, requireSession } from "../users/auth";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { SepaExportSection } from "../sepa/SepaExportSection";
import { listOpenPayables, type OpenPayable } from "./openPayables";
import {
  approvePaymentProposal,
  listPaymentProposals,
  mayApprove,
  proposalForPayable,
  savePaymentProposal,
  type PaymentProposal,
} from "./paymentProposals";
import { IBAN_MISSING_TEXT, ibanWarning, listSuppliers } from "./suppliers";

// Open supplier invoices become payment proposals; each is approved twice,
// by two different users with an approving role, before it may be paid.

export function PaymentProposalsPage() {
  const [payables, setPayables] = useState<OpenPayable[]>([]);
  const [proposals, setProposals] = useState<PaymentProposal[]>([]);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    setPayables(await listOpenPayables());
    setProposals(await listPaymentProposals());
  }, []);

  const reload = useCallback(
    () =>
      load().catch((error) => {
        console.error("Zahlungsvorschläge konnten nicht geladen werden:", error);
        setMessage(`Zahlungsvorschläge konnten nicht geladen werden: ${errorText(error)}`);
      }),
    [load],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  // The write has gone through when this runs: a list that cannot be read
  // afterwards must not make it look failed and invite it once more.
  const showWritten = useCallback(
    async (done: string) => {
      try {
        await load();
        setMessage(done);
      } catch (error) {
        console.error("Zahlungsvorschläge konnten nicht geladen werden:", error);
        setMessage(`${done} Zahlungsvorschläge konnten nicht neu geladen werden: ${errorText(error)}`);
      }
    },
    [load],
  );

  const propose = useCallback(
    async (payable: OpenPayable) => {
      setBusy(true);
      try {
        // Read afresh: the list shown may still be loading or older than
        // a supplier saved meanwhile, and a proposal must carry the bank
        // details stored now.
        const proposal = proposalForPayable(payable, await listSuppliers());
        await savePaymentProposal(proposal);
        const warning = ibanWarning(proposal.iban, IBAN_MISSING_TEXT);
        await showWritten(warning ? `Zahlungsvorschlag aktualisiert. ${proposal.supplier.trim()}: ${warning}` : "Zahlungsvorschlag aktualisiert.");
      } catch (error) {
        console.error("Zahlungsvorschlag fehlgeschlagen:", error);
        setMessage(`Zahlungsvorschlag fehlgeschlagen: ${errorText(error)}`);
      } finally {
        setBusy(false);
      }
    },
    [showWritten],
  );

  const approve = useCallback(
    async (proposal: PaymentProposal, stage: 1 | 2) => {
      const user = getSessionUser();
      if (!user || !mayApprove(user.role)) {
        setMessage("Keine Freigaberolle.");
        return;
      }
      setBusy(true);
      try {
        await requireSession("payment_approve");
        await approvePaymentProposal(proposal.id, stage, user);
        await showWritten("Freigabe erfolgreich gespeichert.");
      } catch (error) {
        console.error("Freigabe fehlgeschlagen:", error);
        setMessage(errorText(error));
      } finally {
        setBusy(false);
      }
    },
    [showWritten],
  );

  const payableColumns = useMemo<ListTableColumn<OpenPayable>[]>(
    () => [
      {
        header: "Rechnung",
        title: (p) => `${p.invoiceNumber} · ${p.supplier}`,
        cell: (p) => (
          <>
            <strong>{p.invoiceNumber}</strong> · {p.supplier}
          </>
        ),
      },
      { header: "Offen", width: "140px", cell: (p) => formatEuro(p.openAmount) },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "160px",
        kind: "actions",
        cell: (p) => (
          <button type="button" className="secondary-button" disabled={busy} onClick={() => void propose(p)}>
            <Plus size={16} aria-hidden="true" /> Vorschlag
          </button>
        ),
      },
    ],
    [busy, propose],
  );

  const proposalColumns = useMemo<ListTableColumn<PaymentProposal>[]>(
    () => [
      {
        header: "Lieferant",
        title: (p) => p.supplier,
        cell: (p) => {
          // Only before the export: afterwards the IBAN is the bank's to judge.
          const warning = ["draft", "reviewed", "approved"].includes(p.status) ? ibanWarning(p.iban, IBAN_MISSING_TEXT) : "";
          return (
            <>
              <strong>{p.supplier}</strong>
              {warning && <small className="iban-warning"> {warning}</small>}
            </>
          );
        },
      },
      {
        header: "Rechnung",
        width: "34%",
        title: (p) => `${p.invoiceNumber} · ${formatEuro(p.amount)}`,
        cell: (p) => `${p.invoiceNumber} · ${formatEuro(p.amount)}`,
      },
      { header: "Status", width: "140px", cell: (p) => <span className="proposal-status">{p.status}</span> },
      {
        header: "",
        ariaLabel: "Freigabe",
        width: "160px",
        kind: "actions",
        cell: (p) =>
          p.status === "draft" || p.status === "reviewed" ? (
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void approve(p, p.status === "draft" ? 1 : 2)}>
              {p.status === "draft" ? "1. Freigabe" : "2. Freigabe"}
            </button>
          ) : (
            <Check size={18} aria-label="freigegeben" className="proposal-done" />
          ),
      },
    ],
    [busy, approve],
  );

  return (
    <div className="payment-proposals-page">
      <div className="page-heading">
        <div>
          <h1>Zahlungsvorschläge</h1>
          <p>Vier-Augen-Freigabe, Sammelzahlung und Exporthistorie.</p>
        </div>
      </div>
      <StatusNote message={message} />
      <div className="proposal-columns">
        <div className="table-card proposal-card">
          <h2>Offene Rechnungen</h2>
          <ListTable rows={payables} columns={payableColumns} rowKey={(p) => p.id} label="Offene Rechnungen" />
        </div>
        <div className="table-card proposal-card">
          <h2>Zahlungsliste</h2>
          <ListTable rows={proposals} columns={proposalColumns} rowKey={(p) => p.id} label="Zahlungsliste" />
        </div>
      </div>
      <SepaExportSection
        proposals={proposals}
        onExported={() => {
          // The section says how the export went; an approval's note above is stale now.
          setMessage("");
          return reload();
        }}
      />
    </div>
  );
}
