import { useState, type FormEvent } from "react";
import { errorText } from "../lib/errorText";

// What the sign-in, first-start and forced password screens share.

export function PasswordInput(props: {
  value: string;
  onChange: (value: string) => void;
  autoComplete: string;
  placeholder?: string;
}) {
  return (
    <input
      type="password"
      placeholder={props.placeholder}
      value={props.value}
      onChange={(e) => props.onChange(e.target.value)}
      autoComplete={props.autoComplete}
    />
  );
}

// One submission at a time. check answers a refusal text ("" lets the form
// go) before anything runs; attempt may answer a refusal of its own. A
// failure is logged with failureLogText and shown in the form, which then
// takes input again; after a success the form stays busy, as the screen is
// about to be replaced.
export function useSubmitAttempt(failureLogText: string) {
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  function submitWith(check: () => string, attempt: () => Promise<string | void>) {
    return async (event: FormEvent) => {
      event.preventDefault();
      if (busy) return;
      const refusal = check();
      if (refusal) {
        setMessage(refusal);
        return;
      }
      setBusy(true);
      setMessage("");
      try {
        const refused = await attempt();
        if (refused) {
          setMessage(refused);
          setBusy(false);
        }
      } catch (error) {
        console.error(failureLogText, error);
        setMessage(errorText(error));
        setBusy(false);
      }
    };
  }

  return { message, busy, submitWith };
}
