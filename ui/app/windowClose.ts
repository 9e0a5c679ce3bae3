import { useEffect } from "react";
import { invoke } from "../db/bridge";
import { confirmLeavingAll, hasUnsavedChanges } from "../components/unsavedChanges";

// Closing the window: the host asks the page through this function before it
// lets the window go. Without unsaved entries the answer is yes at once;
// otherwise the page says no, asks the forms itself and, once they let it go,
// closes the window through the host. A page that has not set the function
// yet (still starting, before sign-in) or does not answer is closed by the
// host after a short wait.
export const MAY_CLOSE_FUNCTION = "lasuroMayCloseWindow";

type CloseQuestionWindow = Window & { [MAY_CLOSE_FUNCTION]?: () => boolean };

export function closeWindow(): Promise<void> {
  return invoke<void>("close_main_window", {});
}

export function mayCloseWindow(close: () => Promise<void> = closeWindow): boolean {
  if (!hasUnsavedChanges()) return true;
  confirmLeavingAll()
    .then((mayLeave) => (mayLeave ? close() : undefined))
    .catch((failure: unknown) => console.error("Fenster konnte nicht geschlossen werden:", failure));
  return false;
}

export function useWindowCloseQuestion(): void {
  useEffect(() => {
    const target = window as CloseQuestionWindow;
    const question = () => mayCloseWindow();
    target[MAY_CLOSE_FUNCTION] = question;
    return () => {
      if (target[MAY_CLOSE_FUNCTION] === question) delete target[MAY_CLOSE_FUNCTION];
    };
  }, []);
}
