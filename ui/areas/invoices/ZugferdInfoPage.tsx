import { facturXVersion, zugferdVersion } from "./eInvoiceCii";

// What the hybrid e-invoice is and how far this application produces and
// checks it. Static: reads and writes nothing.

export function ZugferdInfoPage() {
  return (
    <div className="zugferd-info">
      <div className="page-heading">
        <div>
          <h1>ZUGFeRD / Factur-X</h1>
          <p>Hybride E-Rechnung für PDF und strukturierte XML-Daten.</p>
        </div>
      </div>
      <div className="security-cards">
        <div className="stat-card">
          <div>
            <span>ZUGFeRD</span>
            <strong>{zugferdVersion}</strong>
          </div>
        </div>
        <div className="stat-card">
          <div>
            <span>Factur-X</span>
            <strong>{facturXVersion}</strong>
          </div>
        </div>
      </div>
      <div className="settings-card zugferd-info-card">
        <section>
          <h2>Implementierter Stand</h2>
          <p>
            Lasuro-Ruvuva kann den CII-XML-Datensatz für das Profil EN 16931 aufbauen und vor dem Export Pflichtdaten
            prüfen. Leere optionale XML-Elemente werden vermieden.
          </p>
        </section>
        <section>
          <h2>PDF/A-3</h2>
          <p>
            Für eine echte hybride ZUGFeRD-Rechnung muss die XML-Datei <strong>factur-x.xml</strong> normgerecht in eine
            PDF/A-3-Datei eingebettet werden. Der bisherige Browser-Druckdialog erzeugt nicht automatisch eine
            PDF/A-3-konforme Datei.
          </p>
        </section>
        <section>
          <h2>Validierung unter Linux</h2>
          <p>
            Version 2.5 ergänzt die PDF/A-3-Pipeline um XSD- und Schematron-Prüfung der strukturierten Rechnungsdaten für{" "}
            <strong>veraPDF</strong>. Damit kann eine erzeugte Datei gezielt gegen das Profil PDF/A-3b geprüft werden. Die
            Prüfung ist nur erfolgreich, wenn veraPDF installiert und die Datei tatsächlich konform ist.
          </p>
        </section>
        <section>
          <h2>Exportstatus</h2>
          <div className="zugferd-status-grid">
            <div>
              <strong>1. XML</strong>
              <p>CII-Rechnungsdaten werden vorbereitet.</p>
            </div>
            <div>
              <strong>2. PDF/A-3</strong>
              <p>WeasyPrint erzeugt PDF/A-3b und bettet factur-x.xml als zugeordnete Datei ein.</p>
            </div>
            <div>
              <strong>3. Prüfung</strong>
              <p>veraPDF prüft PDF/A-3b; zusätzlich werden CII-XML, XSD und Schematron separat geprüft.</p>
            </div>
          </div>
        </section>
        <section>
          <h2>XML-Fachprüfung</h2>
          <p>
            Die CII-Datei wird zuerst gegen das zum gewählten Profil gehörende <strong>XSD</strong> geprüft und
            anschließend mit den offiziellen <strong>Schematron/XSLT-Regeln</strong>. Bei einem <code>failed-assert</code>{" "}
            wird der Export nicht als fachlich validiert markiert.
          </p>
        </section>
        <section>
          <h2>Systemvoraussetzungen</h2>
          <p>
            Unter Linux müssen <strong>WeasyPrint</strong>, <strong>veraPDF</strong>, <strong>xmllint</strong> und{" "}
            <strong>Saxon HE</strong> installiert und über den normalen Suchpfad erreichbar sein. Fehlt eines der
            Programme, bricht Lasuro-Ruvuva den Export mit einer verständlichen Fehlermeldung ab.
          </p>
        </section>
        <section>
          <h2>Produktions-Checkliste</h2>
          <ol>
            <li>CII-XML erzeugen und fachlich validieren</li>
            <li>Sichtrechnung als PDF/A-3 erzeugen</li>
            <li>
              <strong>factur-x.xml</strong> mit korrekten AF-/XMP-Metadaten einbetten
            </li>
            <li>PDF/A-3 mit veraPDF prüfen</li>
            <li>ZUGFeRD-Schematron/XSD-Prüfung durchführen</li>
          </ol>
        </section>
        <div className="einvoice-note">
          Darum kennzeichnet Lasuro-Ruvuva 2.1 eine Rechnung erst dann als „ZUGFeRD-fertig“, wenn PDF/A-3-Einbettung und
          externe Validierung ergänzt wurden. Es wird keine falsche Konformität behauptet.
        </div>
      </div>
    </div>
  );
}
