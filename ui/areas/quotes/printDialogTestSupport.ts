import type { InvokeArgs } from "../../db/bridge";
import type { CupsTestServer } from "../../test/cupsTestServer";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import type { InvokeHook, TestDatabase } from "../../test/testDatabase";

// Test set-up the quote and invoice print dialogs share: what the dialog
// reports, and the native side with the save dialog answered from a list,
// printers on a real CUPS test queue and the PDF converter run for real.

export interface PrintMessages {
  info: string[];
  error: string[];
  closed: number;
}

// The messages and the three callbacks that collect them.
export function collectPrintMessages() {
  const messages: PrintMessages = { info: [], error: [], closed: 0 };
  return {
    messages,
    onClose: () => {
      messages.closed += 1;
    },
    onInfo: (text: string) => messages.info.push(text),
    onError: (text: string) => messages.error.push(text),
  };
}

export const lastMessage = (list: readonly string[]) => list.filter((text) => text !== "").at(-1);

export function printDialogOf(container: HTMLElement): HTMLElement {
  return container.querySelector(".print-options-modal") as HTMLElement;
}

export function printCheckbox(dialog: HTMLElement, label: string): HTMLInputElement {
  const strong = [...dialog.querySelectorAll("label strong")].find((node) => node.textContent === label)!;
  return strong.closest("label")!.querySelector("input") as HTMLInputElement;
}

// A command `own` answers (anything but undefined) is not run natively; the
// written PDF files are kept in `targets` for the converter's checks.
export function printDialogHook(
  t: TestDatabase,
  cups: CupsTestServer,
  saveAnswers: string[],
  own: (command: string, args: InvokeArgs, targets: string[]) => Promise<unknown> | undefined = () => undefined,
): InvokeHook {
  const targets: string[] = [];
  return async (command, args, next) => {
    if (command === "plugin:dialog|save") {
      const answer = saveAnswers.shift() ?? null;
      if (answer) targets.push(answer);
      return answer;
    }
    const answered = own(command, args, targets);
    if (answered !== undefined) return answered;
    if (["list_printers", "get_printer_options", "print_html"].includes(command)) {
      return invokeNativeAsync(command, args, { ...t.env, CUPS_SERVER: cups.address });
    }
    if (command === "export_html_pdf") return invokeNativeAsync(command, args, t.env, targets);
    return next();
  };
}
