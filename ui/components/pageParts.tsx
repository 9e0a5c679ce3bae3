import { X } from "lucide-react";
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { errorText } from "../lib/errorText";
import type { FieldProblems } from "./fieldProblems";

// Small pieces several pages share.

// Input through the browser's prompt dialog; null when the user cancels.
export const askText = (text: string, preset = ""): string | null => window.prompt(text, preset);

// A refusal or failure in red; nothing while the text is empty. Given the
// form's problems, a refusal of one of its fields follows that field: it
// leaves the moment the field reads, not at the next save. Such a box stays
// in view while the form scrolls to the field it names.
export function ErrorAlert({ message, problems }: { message: string; problems?: FieldProblems | readonly FieldProblems[] }) {
  if (problems) return <FieldRefusalAlert message={message} problems={Array.isArray(problems) ? problems : [problems as FieldProblems]} />;
  if (!message) return null;
  return (
    <div className="error-box" role="alert">
      {message}
    </div>
  );
}

function FieldRefusalAlert({ message, problems }: { message: string; problems: readonly FieldProblems[] }) {
  const subscribe = useCallback(
    (listener: () => void) => {
      const undo = problems.map((each) => each.subscribe(listener));
      return () => undo.forEach((each) => each());
    },
    // The forms' problems live as long as their forms.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    problems,
  );
  useSyncExternalStore(subscribe, () => problems.map((each) => each.revision()).join(" "));
  const shown = problems.reduce((text, each) => (text ? each.stillShown(text) : text), message);
  if (!shown) return null;
  return (
    <div className="error-box form-answer" role="alert">
      {shown}
    </div>
  );
}

// A dialog's title line: the title, an optional second line under it, and
// the close button at the right.
export function ModalHeader({ title, subtitle, titleId, onClose }: { title: string; subtitle?: string; titleId?: string; onClose: () => void }) {
  return (
    <div className="modal-header">
      <div>
        <h2 id={titleId}>{title}</h2>
        {subtitle !== undefined && <span className="customer-number">{subtitle}</span>}
      </div>
      <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}

// The outcome of the page's last action; nothing while the text is empty.
export function StatusNote({ message }: { message: string }) {
  if (!message) return null;
  return (
    <div className="einvoice-note" role="status">
      {message}
    </div>
  );
}

// The page's answer to the user's last actions: a note and one error box. A
// new note or error replaces the error before it: a refusal left standing
// beside a newer answer would read as if it still held. An error keeps the
// note, so that an action whose work was done with a complaint (an e-invoice
// saved that fails the archive check) can say both; actions that start
// afresh clear both first.
export function usePageAnswer() {
  const [answer, setAnswer] = useState({ info: "", error: "" });
  const setInfo = useCallback((info: string) => setAnswer((current) => (info ? { info, error: "" } : { ...current, info: "" })), []);
  const setError = useCallback((error: string) => setAnswer((current) => ({ ...current, error })), []);
  const clear = useCallback(() => setAnswer({ info: "", error: "" }), []);
  return { info: answer.info, error: answer.error, setInfo, setError, clear };
}

// A list read when the page opens and again through reload(). A failed read
// keeps the list shown so far; it is logged with logText and its text goes to
// onError. load, logText and onError must stay the same between renders.
export function useReloadingList<T>(
  load: () => Promise<T[]>,
  logText: string,
  onError: (text: string) => void,
): [T[], () => Promise<void>] {
  const [items, setItems] = useState<T[]>([]);

  const reload = useCallback(async () => {
    try {
      setItems(await load());
    } catch (error) {
      console.error(logText, error);
      onError(errorText(error));
    }
  }, [load, logText, onError]);

  useEffect(() => {
    void reload();
  }, [reload]);

  return [items, reload];
}
