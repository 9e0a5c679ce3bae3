import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../lib/errorText";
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
  const [message, setMessage] = useState("");

  useEffect(() => {
    let alive = true;
    getDefaultDocumentTexts().then(
      (stored) => alive && setTexts(stored),
      (error) => alive && setMessage(`Standardtexte konnten nicht geladen werden: ${errorText(error)}`),
    );
    return () => {
      alive = false;
    };
  }, []);

  async function save() {
    try {
      await saveDefaultDocumentTexts(texts);
      setMessage("Standardtexte wurden gespeichert.");
    } catch (error) {
      setMessage(`Standardtexte konnten nicht gespeichert werden: ${errorText(error)}`);
    }
  }

  return (
    <section className="settings-card">
      <CardTitle title="Standardtexte für Dokumente" text="Vorgaben für neu erstellte Angebote und Rechnungen." />
      {TEXT_FIELDS.map(([field, label]) => (
        <label key={field}>
          {label}
          <textarea rows={5} value={texts[field]} onChange={(event) => setTexts((current) => ({ ...current, [field]: event.target.value }))} />
        </label>
      ))}
      <button type="button" className="primary-button" onClick={() => void save()}>
        Standardtexte speichern
      </button>
      {message ? <p className="muted">{message}</p> : null}
    </section>
  );
}

export function TextBlocksCard() {
  const [blocks, setBlocks] = useState<TextBlock[]>([]);
  const [title, setTitle] = useState("");
  const [text, setText] = useState("");
  const [editingId, setEditingId] = useState<string | null>(null);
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
  }

  async function save() {
    setMessage("");
    const wasEditing = editingId !== null;
    try {
      await saveTextBlock({ id: editingId, title, text });
      await reload();
      endEditing();
      setMessage(wasEditing ? "Textbaustein wurde aktualisiert." : "Textbaustein wurde gespeichert.");
    } catch (error) {
      setMessage(`Textbaustein konnte nicht gespeichert werden: ${errorText(error)}`);
    }
  }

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
            onClick={() => {
              endEditing();
              setMessage("");
            }}
          >
            Abbrechen
          </button>
        ) : null}
      </div>
      {message ? <div className="info-box">{message}</div> : null}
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
              onClick={() => {
                setEditingId(block.id);
                setTitle(block.title);
                setText(block.text);
              }}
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
