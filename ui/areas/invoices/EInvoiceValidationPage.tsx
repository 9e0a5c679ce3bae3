import { Lock } from "lucide-react";

// The chain of checks a hybrid invoice passes before it may be sent. Static:
// reads and writes nothing.

const GATES: ReadonlyArray<readonly [string, string]> = [
  ["Pflichtdaten", "Rechnungs-, Firmen-, Steuer- und Empfängerdaten"],
  ["XSD", "XML-Struktur des gewählten ZUGFeRD-Profils"],
  ["Schematron", "Geschäftsregeln / EN 16931"],
  ["PDF/A-3", "Hybrid-PDF einschließlich technischer Archivkonformität"],
];

export function EInvoiceValidationPage() {
  return (
    <div className="validation-center">
      <div className="page-heading">
        <div>
          <h1>E-Rechnungs-Prüfzentrum</h1>
          <p>Eine hybride Rechnung wird erst nach bestandener kompletter Prüfkette zum Versand freigegeben.</p>
        </div>
      </div>
      <div className="validation-lock">
        <Lock size={20} aria-hidden="true" />
        <div>
          <strong>Versandsperre aktiv</strong>
          <p>Fehlt eine Prüfung oder schlägt sie fehl, bleibt der Versandstatus BLOCKED.</p>
        </div>
      </div>
      <div className="settings-card validation-card">
        <section>
          <h2>Prüfkette</h2>
          <div className="validation-gates">
            {GATES.map(([gate, text], index) => (
              <div key={gate} className="validation-gate">
                <span className="gate-no">{index + 1}</span>
                <div>
                  <strong>{gate}</strong>
                  <p>{text}</p>
                </div>
              </div>
            ))}
          </div>
        </section>
        <section>
          <h2>Prüfprotokoll</h2>
          <p>
            Version 2.6 speichert die Ergebnisse der vier Prüfschritte pro Rechnung mit Zeitstempel. Damit bleibt
            nachvollziehbar, auf welcher technischen Grundlage eine E-Rechnung freigegeben oder gesperrt wurde.
          </p>
        </section>
        <div className="einvoice-note">
          Die aktuelle FeRD-Version ist ZUGFeRD 2.5.2. Für die fachliche Validierung müssen die offiziellen, zum verwendeten
          Profil gehörenden XSD- und Schematron-Artefakte verwendet werden.
        </div>
      </div>
    </div>
  );
}
