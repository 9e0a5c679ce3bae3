// The rules the statement import keeps, stated for the user; no data.
export function BankImportIntegrityPage() {
  return (
    <div className="bank-import-integrity-page">
      <div className="page-heading">
        <div>
          <h1>Bankimport-Integrität</h1>
          <p>Schutz vor Doppelimporten und eindeutige Rückabwicklung von Zahlungszuordnungen.</p>
        </div>
      </div>
      <div className="table-card bank-import-rules">
        <h2>Regeln ab Version 5.9</h2>
        <p>
          Jedes importierte Bankereignis erhält einen reproduzierbaren Fingerprint. Die Kombination aus Quelle und Fingerprint ist
          eindeutig; ein erneuter Import desselben Ereignisses erzeugt daher keinen zweiten Datensatz.
        </p>
        <p>
          Rücknahmen werden nicht mehr als lose Gegenbuchung verstanden, sondern referenzieren die konkrete ursprüngliche{" "}
          <code>payment_allocations</code>-Zeile. OP-Salden und Bank-Reconciliation berücksichtigen diese Rücknahmen.
        </p>
        <p>
          <strong>Hinweis:</strong> Der Fingerprint dient der technischen Duplikaterkennung und ist kein kryptografischer
          Sicherheitsnachweis.
        </p>
      </div>
    </div>
  );
}
