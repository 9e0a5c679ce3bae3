import { useCallback, useEffect, useState, type ReactNode } from "react";
import { getSessionUser, mustChangePassword, validateSession, type SessionUser } from "../areas/users/auth";
import { waitForRestoreSync } from "./bootstrap";
import { getDb, resetDbHandle } from "../db/database";
import { errorText } from "../lib/errorText";
import { isRestoreSyncFailed, recheckRestoreStatus } from "../db/restoreGuard";
import { RestoreGuardBanner } from "./RestoreGuardBanner";
import { ForcedPasswordChangeScreen } from "./ForcedPasswordChangeScreen";
import { LoginScreen } from "./LoginScreen";
import { SetupScreen } from "./SetupScreen";
import { getSecuritySetup, type SecuritySetup } from "../areas/users/securitySettings";

// Stands between the frame and the application: first administrator, sign-in
// or forced password change, whichever applies; the application only once none
// does. The start-up reads run ensure steps, which are writes, so they wait for
// the restore guard's first answer and report any refusal with a way to retry
// instead of leaving the start-up text standing.

export const STARTING_TEXT = "Lasuro-Ruvuva wird gestartet …";
export const START_FAILED_PREFIX = "Die Anmeldung konnte nicht vorbereitet werden: ";

type GateState =
  | { phase: "loading" }
  | { phase: "failed"; message: string }
  | { phase: "ready"; settings: SecuritySetup; user: SessionUser | null; mustChange: boolean };

interface StartResult {
  settings: SecuritySetup;
  user: SessionUser | null;
  mustChange: boolean;
}

async function readStartState(retry: boolean): Promise<StartResult> {
  if (retry) {
    // A failed question about the restore keeps refusing every write until it
    // has been asked again, and a failed opening of the database stays cached
    // until the handle is forgotten; nothing else holds a handle yet.
    if (isRestoreSyncFailed()) await recheckRestoreStatus().catch(() => {});
    await getDb().catch(() => resetDbHandle());
  }
  await waitForRestoreSync();
  const settings = await getSecuritySetup();
  const user = getSessionUser() ? await validateSession() : null;
  const mustChange = user ? await mustChangePassword(user) : false;
  return { settings, user, mustChange };
}

export interface LoginGateProps {
  children: (user: SessionUser | null) => ReactNode;
}

export function LoginGate({ children }: LoginGateProps) {
  const [state, setState] = useState<GateState>({ phase: "loading" });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let cancelled = false;
    setState({ phase: "loading" });
    readStartState(attempt > 0).then(
      (result) => {
        if (!cancelled) setState({ phase: "ready", ...result });
      },
      (error: unknown) => {
        console.error("Lasuro-Ruvuva Datenbankfehler:", error);
        if (!cancelled) setState({ phase: "failed", message: errorText(error) });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  if (state.phase === "loading") {
    return (
      <div className="login-shell">
        <div className="loading-state">{STARTING_TEXT}</div>
      </div>
    );
  }

  if (state.phase === "failed") {
    return (
      <div className="login-shell">
        <div className="login-card">
          <h2>Lasuro-Ruvuva</h2>
          {/* After a restore the guard's own notice says what to do: restart. */}
          <RestoreGuardBanner />
          <div className="error-box" role="alert">
            {START_FAILED_PREFIX}
            {state.message}
          </div>
          <button type="button" className="primary-button" onClick={retry}>
            Erneut versuchen
          </button>
        </div>
      </div>
    );
  }

  const { settings, user, mustChange } = state;

  if (!settings.setupComplete) {
    return (
      <SetupScreen
        onComplete={(admin) =>
          setState({ phase: "ready", settings: { setupComplete: true, loginRequired: true }, user: admin, mustChange: false })
        }
      />
    );
  }

  if (settings.loginRequired && !user) {
    return (
      <LoginScreen
        onSignedIn={async (signedIn) => {
          const must = await mustChangePassword(signedIn);
          setState({ phase: "ready", settings, user: signedIn, mustChange: must });
        }}
      />
    );
  }

  if (user && mustChange) {
    return (
      <ForcedPasswordChangeScreen
        user={user}
        onChanged={() => setState({ phase: "ready", settings, user, mustChange: false })}
      />
    );
  }

  return <>{children(user)}</>;
}

// The frame's root component: the gate around whatever the frame renders as
// the application (it receives the admitted user, or null when signing in is
// not required).
export function AppWithLoginGate({ children }: LoginGateProps) {
  return <LoginGate>{children}</LoginGate>;
}
