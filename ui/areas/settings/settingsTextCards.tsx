import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/errorText";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import {
  deleteTextBlock,
  getDefaultDocumentTexts,
  listTextBlocks,
  saveDefaultDocumentTexts,
  saveTextBlock,
  type DocumentTexts,
  type TextBlock,
} from "../quotes/textBlocks";

// Cards 3 and 4 of the settings page: the texts new quotes and invoices start
// with, and the reusable text blocks.

const TEXT_FIELDS: ReadonlyArray<readonly [keyof DocumentTexts, string]> = [
  ["quoteHeaderText", "Angebot – Kopftext"],
  ["quoteClosingText", "Angebot – Abschlusstext"],
  ["invoiceHeaderText", "Rechnung – Kopftext"],
  ["invoiceClosingText", "Rechnung – Abschlusstext"],
];

export function CardTitle({ title, text }: { title: string; text: string }) {
  return (
    <div className="settings-title">
      <h3>{title}</h3>
      <p>{text}</p>
    </div>
  );
}

export function DefaultTextsCard() {
  const [texts, setTexts] = useState<DocumentTexts>({ quoteHeaderText: "", quoteClosingText: "", invoiceHeaderText: "", invoiceClosingText: "" });
  // As loaded or last stored: what leaving the page compares with. Null
  // until the stored texts are read: saving the empty fields then would
  // overwrite all four texts.
  const [storedTexts, setStoredTexts] = useState<DocumentTexts | null>(null);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let alive = true;
    getDefaultDocumentTexts().then(
      (stored) => {
        if (!alive) return;
        setTexts(stored);
        setStoredTexts(stored);
      },
      (error) => alive && setMessage(`Standardtexte konnten nicht geladen werden: ${errorText(error)}`),
    );
    return () => {
      alive = false;
    };
  }, []);

  async function save(): Promise<boolean> {
    if (storedTexts === null) {
      setMessage("Standardtexte nicht gespeichert: Die gespeicherten Standardtexte sind nicht geladen und würden sonst überschrieben.");
      return false;
    }
    try {
      await saveDefaultDocumentTexts(texts);
      setStoredTexts(texts);
      setMessage("Standardtexte wurden gespeichert.");
      return true;
    } catch (error) {
      setMessage(`Standardtexte konnten nicht gespeichert werden: ${errorText(error)}`);
      return false;
    }
  }
  const unsaved = useUnsavedChanges({ dirty: storedTexts !== null && !sameEntries(storedTexts, texts), save, what: "den Standardtexten" });

  return (
    <section className="settings-card">
      <CardTitle title="Standardtexte für Dokumente" text="Vorgaben für neu erstellte Angebote und Rechnungen." />
      {TEXT_FIELDS.map(([field, label]) => (
        <label key={field}>
          {label}
          <textarea rows={5} value={texts[field]} onChange={(event) => setTexts((current) => ({ ...current, [field]: event.target.value }))} />
        </label>
      ))}
      <button type="button" className="primary-button" disabled={storedTexts === null} onClick={() => void save()}>
        Standardtexte speichern
      </button>
      {message ? <p className="muted">{message}</p> : null}
      {unsaved.prompt}
    </section>
  );
}

export function TextBlocksCard() {
  const [blocks, setBlocks] = useState<TextBlock[]>([]);
  const [title, setTitle] = useState("");
  const [text, setText] = useState("");
  const [editingId, setEditingId] = useState<string | null>(null);
  // The block as it was when editing began (empty for a new one).
  const [editedFrom, setEditedFrom] = useState({ title: "", text: "" });
  const [message, setMessage] = useState("");

  const reload = useCallback(async () => {
    setBlocks(await listTextBlocks());
  }, []);

  useEffect(() => {
    let alive = true;
    listTextBlocks().then(
      (list) => alive && setBlocks(list),
      (error) => alive && setMessage(`Textbausteine konnten nicht geladen werden: ${errorText(error)}`),
    );
    return () => {
      alive = false;
    };
  }, []);

  function endEditing() {
    setEditingId(null);
    setTitle("");
    setText("");
    setEditedFrom({ title: "", text: "" });
  }

  // A new block gets its id only when it is written: a second click before
  // the emptied inputs show would store the block twice.
  const saving = useRef(false);

  async function save(): Promise<boolean> {
    if (saving.current) return false;
    setMessage("");
    if (title.trim() === "" || text.trim() === "") {
      setMessage("Bitte geben Sie Bezeichnung und Text des Textbausteins ein.");
      return false;
    }
    const wasEditing = editingId !== null;
    saving.current = true;
    try {
      await saveTextBlock({ id: editingId, title, text });
      await reload();
      endEditing();
      setMessage(wasEditing ? "Textbaustein wurde aktualisiert." : "Textbaustein wurde gespeichert.");
      return true;
    } catch (error) {
      setMessage(`Textbaustein konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    } finally {
      saving.current = false;
    }
  }

  const unsaved = useUnsavedChanges({
    dirty: !sameEntries(editedFrom, { title, text }),
    save,
    what: title.trim() !== "" ? `Textbaustein ${title.trim()}` : "dem Textbaustein",
  });

  async function remove(block: TextBlock) {
    if (!window.confirm(`Textbaustein "${block.title}" wirklich löschen?`)) return;
    try {
      await deleteTextBlock(block.id);
      await reload();
      if (editingId === block.id) endEditing();
      setMessage("Textbaustein wurde gelöscht.");
    } catch (error) {
      setMessage(`Textbaustein konnte nicht gelöscht werden: ${errorText(error)}`);
    }
  }

  const canSave = title.trim() !== "" && text.trim() !== "";

  return (
    <section className="settings-card">
      <CardTitle title="Textbausteine" text="Wiederverwendbare Texte für Angebote und Rechnungen verwalten." />
      <label>
        Bezeichnung
        <input value={title} placeholder="z. B. Ausführungszeit" onChange={(event) => setTitle(event.target.value)} />
      </label>
      <label>
        Text
        <textarea rows={6} value={text} placeholder="Textbaustein eingeben..." onChange={(event) => setText(event.target.value)} />
      </label>
      <div className="settings-actions">
        <button type="button" className="primary-button" disabled={!canSave} onClick={() => void save()}>
          {editingId !== null ? "Änderungen speichern" : "Textbaustein speichern"}
        </button>
        {editingId !== null ? (
          <button
            type="button"
            className="secondary-button"
            onClick={() =>
              void unsaved.confirmLeave().then((mayLeave) => {
                if (!mayLeave) return;
                endEditing();
                setMessage("");
              })
            }
          >
            Abbrechen
          </button>
        ) : null}
      </div>
      {message ? <div className="info-box">{message}</div> : null}
      {unsaved.prompt}
      <h4>Gespeicherte Textbausteine</h4>
      {blocks.length === 0 ? <p className="muted">Noch keine Textbausteine vorhanden.</p> : null}
      {blocks.map((block) => (
        <div className="info-box text-block-entry" key={block.id}>
          <strong>{block.title}</strong>
          <p className="text-block-text">{block.text}</p>
          <div className="settings-actions">
            <button
              type="button"
              className="secondary-button"
              onClick={() =>
                void unsaved.confirmLeave().then((mayLeave) => {
                  if (!mayLeave) return;
                  setEditingId(block.id);
                  setTitle(block.title);
                  setText(block.text);
                  setEditedFrom({ title: block.title, text: block.text });
                })
              }
            >
              Bearbeiten
            </button>
            <button type="button" className="secondary-button danger-button" onClick={() => void remove(block)}>
              Löschen
            </button>
          </div>
        </div>
      ))}
    </section>
  );
}
