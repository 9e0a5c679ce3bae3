import { setInvokeImplementation, type InvokeArgs } from "../../db/bridge";

// For the component tests of the report and archive buttons: a host whose
// commands answer from `answers` (an answer may throw); any other command
// fails. Answers the commands sent, in order.
export interface SentCommand {
  command: string;
  args: InvokeArgs;
}

export function fakeProjectHost(answers: Record<string, (args: InvokeArgs) => unknown>): SentCommand[] {
  const sent: SentCommand[] = [];
  setInvokeImplementation(async (command, args) => {
    sent.push({ command, args });
    const answer = answers[command];
    if (!answer) throw new Error(`unerwarteter Befehl ${command}`);
    return answer(args);
  });
  return sent;
}
