import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import type { InvoiceListEntry } from "../invoices/invoices";
import { getBookingSettings, type BookingSettings } from "./accountingSettings";
import { listInvoicesForBooking, postOutgoingInvoice } from "./bookingIntegration";
import { textButtonColumn } from "./textButtonColumn";

// Issued invoices taken over into the double-entry journal one by one, by
// hand: an upgrade never books the same revenue from the old and the new
// journal twice.

const invoiceKey = (invoice: InvoiceListEntry) => invoice.id;

export function BookingIntegrationPage() {
  const [invoices, setInvoices] = useState<InvoiceListEntry[]>([]);
  const [settings, setSettings] = useState<BookingSettings | null>(null);
  const [message, setMessage] = useState("");
  // Unread, the page would offer no invoices and name every account "fehlt".
  const [loadError, setLoadError] = useState("");

  useEffect(() => {
    void (async () => {
      // Both reads at once; the invoices' failure is named first, as when
      // they were read one after the other.
      const settingsRead = getBookingSettings();
      settingsRead.catch(() => undefined);
      try {
        setInvoices(await listInvoicesForBooking());
        setSettings(await settingsRead);
      } catch (error) {
        console.error("Buchungsintegration konnte nicht geladen werden:", error);
        setLoadError(`Buchungsintegration konnte nicht geladen werden: ${errorText(error)}`);
      }
    })();
  }, []);

  const prepare = useCallback(async (invoice: InvoiceListEntry) => {
    try {
      await postOutgoingInvoice(invoice.id);
      setMessage(`Buchungssatz für ${invoice.invoiceNumber} vorbereitet.`);
    } catch (error) {
      console.error("Buchungssatz konnte nicht vorbereitet werden:", error);
      setMessage(errorText(error));
    }
  }, []);

  const columns = useMemo<ListTableColumn<InvoiceListEntry>[]>(
    () => [
      { header: "Rechnung", width: "140px", cell: (i) => <strong>{i.invoiceNumber}</strong>, title: (i) => String(i.invoiceNumber) },
      { header: "Titel", cell: (i) => i.title || "", title: (i) => i.title || "" },
      textButtonColumn("210px", "Buchung vorbereiten", prepare),
    ],
    [prepare],
  );
  const rowAttributes = useCallback((invoice: InvoiceListEntry) => ({ "data-invoice-id": invoice.id }), []);

  return (
    <div className="accounting-page booking-integration-page">
      <div className="page-heading">
        <div>
          <h1>Buchungsintegration</h1>
          <p>Rechnungen kontrolliert in das neue mehrzeilige Buchungsmodell übernehmen.</p>
        </div>
      </div>
      <ErrorAlert message={loadError} />
      <StatusNote message={message} />
      <div className="booking-integration-grid">
        <section className="table-card accounting-table">
          <h2>Ausgangsrechnungen</h2>
          <ListTable rows={invoices} columns={columns} rowKey={invoiceKey} rowAttributes={rowAttributes} label="Ausgangsrechnungen" />
        </section>
        <section className="settings-card">
          <h2>Konfiguration</h2>
          <p>Erlöskonten 19/7/0 % und Umsatzsteuerkonten müssen gepflegt sein.</p>
          <p className="booking-integration-accounts">
            19 % USt: {settings?.outputTax19 || "fehlt"} · 7 % USt: {settings?.outputTax7 || "fehlt"}
          </p>
          <p>
            Die Übernahme ist absichtlich kontrolliert statt automatisch: Dadurch entstehen beim Upgrade keine doppelten
            Buchungen aus alter und neuer Journal-Logik.
          </p>
        </section>
      </div>
    </div>
  );
}
