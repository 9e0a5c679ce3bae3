import { act } from "react";
import { confirmLeavingAll } from "../components/unsavedChanges";
import { buttonByText, click, settle, waitFor } from "./domHarness";

export interface Leaving {
  // Whether the shell may go on to the other page.
  mayLeave: boolean;
  // The text of every question asked, in order.
  questions: string[];
}

// Leaves as the shell does (sidebar, sign-out, window close): asks every shown
// form and answers each question with `answer`; null expects no question.
export async function leaveAnswering(container: HTMLElement, answer: string | null): Promise<Leaving> {
  let result: Promise<boolean> = Promise.resolve(true);
  await act(async () => {
    result = confirmLeavingAll();
  });
  const questions: string[] = [];
  for (;;) {
    await settle();
    const question = container.querySelector<HTMLElement>('[role="alertdialog"]');
    if (!question) break;
    if (answer === null) throw new Error(`Unerwartete Frage: ${question.textContent}`);
    questions.push(question.textContent ?? "");
    await click(buttonByText(question, answer));
    await waitFor(() => !question.isConnected);
  }
  return { mayLeave: await result, questions };
}
