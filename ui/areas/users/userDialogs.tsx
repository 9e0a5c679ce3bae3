import { useId, type FormEvent, type ReactNode } from "react";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";

// The small forms of the user and security pages: each asks for what the
// browser's prompts asked for, in the same order and with the same texts, but
// passwords are typed into masked fields and the entries wait for the button.

interface UserFormDialogProps {
  title: string;
  subtitle?: string;
  // The form's refusal or failure; the page's outcome stands on the page.
  message: string;
  saveLabel: string;
  busy: boolean;
  onSave: () => void;
  onClose: () => void;
  children: ReactNode;
}

export function UserFormDialog({ title, subtitle, message, saveLabel, busy, onSave, onClose, children }: UserFormDialogProps) {
  const titleId = useId();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) onSave();
  };
  return (
    <div className="modal-backdrop">
      <form className="modal user-form-modal" role="dialog" aria-modal="true" aria-labelledby={titleId} onSubmit={submit}>
        <ModalHeader titleId={titleId} title={title} subtitle={subtitle || undefined} onClose={onClose} />
        <div className="modal-body form-body">
          <ErrorAlert message={message} />
          <div className="form-grid">{children}</div>
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="submit" className="primary-button" disabled={busy}>
              {saveLabel}
            </button>
          </div>
        </div>
      </form>
    </div>
  );
}

interface EntryProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  autoFocus?: boolean;
}

export function TextEntry({ label, value, onChange, placeholder, autoFocus }: EntryProps) {
  return (
    <label className="span-2">
      {label}
      <input value={value} placeholder={placeholder} autoFocus={autoFocus} autoComplete="off" onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export function PasswordEntry({ label, value, onChange, autoFocus, autoComplete }: EntryProps & { autoComplete: "current-password" | "new-password" }) {
  return (
    <label className="span-2">
      {label}
      <input type="password" value={value} autoFocus={autoFocus} autoComplete={autoComplete} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
