import { Info } from "lucide-react";
import { appVersion, releaseChannel } from "./version";

export function AboutPage() {
  return (
    <div>
      <div className="page-heading">
        <div>
          <h1>Über Lasuro-Ruvuva</h1>
          <p>Linux-Desktopsoftware für den Malerbetrieb.</p>
        </div>
      </div>
      <div className="table-card">
        <h2>Version</h2>
        <p>
          <strong>Lasuro-Ruvuva {appVersion}</strong>
        </p>
        <p>Release-Kanal: {releaseChannel}</p>
        <p>Desktopbasis: GTK/WebKitGTK · React · TypeScript · SQLite</p>
      </div>
      <div className="einvoice-note">
        <Info size={18} />
        <span>
          Updates werden in 5.2 noch nicht automatisch aus dem Internet installiert. Neue Versionen sollen kontrolliert
          als Linux-Paket eingespielt werden.
        </span>
      </div>
    </div>
  );
}

export const aboutPage = AboutPage;
