import { useState } from "react";
import { recheckRestoreStatus, restoreReasonText, useRestoreGuard } from "../db/restoreGuard";
import { errorText } from "../lib/errorText";

// Says at the top of every page why changes are refused. Only a failed
// native question can be retried here; a required restart has no way out
// but restarting the program.
export function RestoreGuardBanner() {
  const guard = useRestoreGuard();
  const [checking, setChecking] = useState(false);
  const [checkError, setCheckError] = useState<string | null>(null);

  if (!guard.blocked) return null;

  const recheck = async () => {
    setChecking(true);
    setCheckError(null);
    try {
      await recheckRestoreStatus();
    } catch (error) {
      setCheckError(errorText(error));
    } finally {
      setChecking(false);
    }
  };

  return (
    <div className="restore-guard-status" role="alert" data-restore-guard="canonical">
      <strong>{restoreReasonText(guard.reason)}</strong>
      {guard.syncFailed && (
        <>
          {" Arbeiten bleibt gesperrt."}
          <button type="button" onClick={recheck} disabled={checking}>
            {checking ? "Prüfe …" : "Erneut prüfen"}
          </button>
          {checkError !== null && <span role="status">{` Prüfung fehlgeschlagen: ${checkError}`}</span>}
        </>
      )}
    </div>
  );
}

export const restoreGuardBanner = RestoreGuardBanner;
