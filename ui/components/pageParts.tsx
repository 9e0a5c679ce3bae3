import { useCallback, useEffect, useState } from "react";
import { errorText } from "../lib/errorText";

// Small pieces several pages share.

// Input through the browser's prompt dialog; null when the user cancels.
export const askText = (text: string, preset = ""): string | null => window.prompt(text, preset);

// A refusal or failure in red; nothing while the text is empty.
export function ErrorAlert({ message }: { message: string }) {
  if (!message) return null;
  return (
    <div className="error-box" role="alert">
      {message}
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
