import { useState } from "react";
import { ErrorAlert, StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { migrateLegacyPayments } from "./paymentMaintenance";

// The one-time takeover of old payments into the payment allocations,
// started by hand; it can be run again and takes over only what is new.

export function PaymentMigrationPage() {
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");

  async function start() {
    setRunning(true);
    setMessage("");
    setError("");
    try {
      const count = await migrateLegacyPayments();
      setMessage(`${count} alte Zahlung(en) in die einheitliche Zahlungszuordnung übernommen.`);
    } catch (failure) {
      console.error("Zahlungsmigration fehlgeschlagen:", failure);
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  }

  return (
    <div className="payment-migration-page">
      <div className="page-heading">
        <div>
          <h1>Zahlungsmigration</h1>
          <p>Alte Rechnungseingänge werden in die einheitliche OP-Zahlungszuordnung überführt.</p>
        </div>
        <div>
          <button type="button" className="primary-button" disabled={running} onClick={() => void start()}>
            {running ? "Migration…" : "Migration starten"}
          </button>
        </div>
      </div>
      <StatusNote message={message} />
      <ErrorAlert message={error} />
      <div className="settings-card payment-migration-card">
        <h2>Was wird vereinheitlicht?</h2>
        <p>
          Offene Posten für Ausgangs- und Eingangsrechnungen werden ab 5.8 aus <code>payment_allocations</code> berechnet.
          Alte Datensätze aus <code>invoice_payments</code> werden einmalig und protokolliert übernommen.
        </p>
        <p>
          Die alte Tabelle bleibt zunächst bestehen, damit frühere Installationen nicht zerstört werden. Neue
          OP-Berechnungen verwenden sie nicht mehr als führende Quelle.
        </p>
      </div>
    </div>
  );
}
