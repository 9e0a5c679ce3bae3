import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../lib/errorText";
import { listPrinters } from "./printerCommands";

// The printer list of a print dialog, read when the dialog opens. The chosen
// printer outlives the dialog (the caller keeps it): it stays while its queue
// is still listed, else the first queue is chosen; no queue or a failure
// clears the choice and says so in the dialog's message.

export interface PrinterListTexts {
  // Shown when the print system lists no queue; null shows nothing.
  empty: string | null;
  failed: (error: unknown) => string;
}

export const defaultPrinterListTexts: PrinterListTexts = {
  empty: "Keine Drucker gefunden.",
  failed: (error) => `Drucker konnten nicht geladen werden: ${errorText(error)}`,
};

export function usePrinterChoice(
  choose: (pick: (current: string) => string) => void,
  texts: PrinterListTexts = defaultPrinterListTexts,
): {
  printers: string[];
  message: string;
  setMessage: Dispatch<SetStateAction<string>>;
} {
  const [printers, setPrinters] = useState<string[]>([]);
  const [message, setMessage] = useState("");

  useEffect(() => {
    // The dialog's lifetime is the effect's: an answer after closing is dropped.
    let open = true;
    setMessage("");
    listPrinters().then(
      (names) => {
        if (!open) return;
        setPrinters(names);
        choose((current) => (names.includes(current) ? current : (names[0] ?? "")));
        if (names.length === 0 && texts.empty) setMessage(texts.empty);
      },
      (error: unknown) => {
        if (!open) return;
        console.error("Druckerliste konnte nicht geladen werden:", error);
        setPrinters([]);
        choose(() => "");
        setMessage(texts.failed(error));
      },
    );
    return () => {
      open = false;
    };
    // The wording is fixed for a dialog's life; only a new choice function
    // asks the print system again.
  }, [choose]);

  return { printers, message, setMessage };
}
