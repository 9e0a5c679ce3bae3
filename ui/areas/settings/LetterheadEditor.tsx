import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef } from "react";
import { openFileDialog, readFile } from "../../documents/fileExchange";
import { letterheadExtensions, type LetterheadAlignment } from "./letterheadExtensions";

// The rich-text editor of the letterhead. Its HTML is the editor's own
// serialisation, so a loaded file reaches it only through the editor's parser
// and never as live markup.

export interface LetterheadEditorProps {
  value: string;
  onChange: (html: string) => void;
  onEditorReady?: (editor: Editor | null) => void;
  // The editor's own HTML for a value from outside (the stored letterhead, a
  // loaded file) once it shows it: the editor normalises what it parses, so
  // only this form compares with what it hands out later.
  onContentLoaded?: (html: string) => void;
}

const FONT_SIZES = ["10pt", "12pt", "14pt", "16pt", "18pt", "24pt", "32pt", "48pt", "72pt"] as const;

// The type follows the extension after the last dot; whatever is not JPEG or
// SVG is embedded as PNG.
export function imageMimeType(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const extension = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : "";
  if (extension === "jpg" || extension === "jpeg") return "image/jpeg";
  if (extension === "svg") return "image/svg+xml";
  return "image/png";
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let index = 0; index < bytes.length; index += chunk) {
    binary += String.fromCharCode(...bytes.subarray(index, index + chunk));
  }
  return btoa(binary);
}

export async function pickLetterheadImage(): Promise<string | null> {
  const chosen = await openFileDialog({
    multiple: false,
    filters: [{ name: "Bilder", extensions: ["png", "jpg", "jpeg", "svg"] }],
  });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!path) return null;
  const bytes = await readFile(path);
  const name = path.split(/[\\/]/).pop() ?? path;
  return `data:${imageMimeType(name)};base64,${bytesToBase64(new Uint8Array(bytes))}`;
}

function align(editor: Editor, value: LetterheadAlignment) {
  editor.chain().focus().updateAttributes("paragraph", { textAlign: value }).updateAttributes("heading", { textAlign: value }).run();
}

function AlignButtons({ editor }: { editor: Editor }) {
  return (
    <>
      <button type="button" className="secondary-button" onClick={() => align(editor, "left")}>
        Links
      </button>
      <button type="button" className="secondary-button" onClick={() => align(editor, "center")}>
        Mitte
      </button>
      <button type="button" className="secondary-button" onClick={() => align(editor, "right")}>
        Rechts
      </button>
    </>
  );
}

export function LetterheadEditor({ value, onChange, onEditorReady, onContentLoaded }: LetterheadEditorProps) {
  // The HTML the editor last handed out, to tell its own changes coming back
  // as `value` from a value from outside.
  const handedOut = useRef<string | null>(null);
  const editor = useEditor({
    extensions: letterheadExtensions(),
    content: value || "",
    onUpdate: ({ editor: current }) => {
      const html = current.getHTML();
      handedOut.current = html;
      onChange(html);
    },
  });

  useEffect(() => {
    if (!editor) return undefined;
    onEditorReady?.(editor);
    return () => onEditorReady?.(null);
    // The callback is read once per editor instance.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor]);

  // Only an outside value that differs replaces the content, so the editor's
  // own changes coming back as `value` keep the cursor where it is.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    if (value === handedOut.current) return;
    handedOut.current = null;
    if (value !== editor.getHTML()) editor.commands.setContent(value || "", { emitUpdate: false });
    onContentLoaded?.(editor.getHTML());
    // The callback is read when a value arrives, not a reason to load again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor, value]);

  if (!editor) return null;

  const insertImage = async () => {
    try {
      const src = await pickLetterheadImage();
      if (src) editor.chain().focus().insertContent({ type: "image", attrs: { src } }).run();
    } catch (error) {
      console.error("Bild konnte nicht eingefügt werden", error);
    }
  };

  return (
    <div className="letterhead-editor-frame">
      <div className="letterhead-toolbar">
        <button type="button" className="secondary-button" onClick={() => editor.chain().focus().toggleBold().run()}>
          Fett
        </button>
        <button type="button" className="secondary-button" onClick={() => editor.chain().focus().toggleItalic().run()}>
          Kursiv
        </button>
        <button type="button" className="secondary-button" onClick={() => editor.chain().focus().toggleUnderline().run()}>
          Unterstrichen
        </button>
        <input
          type="color"
          aria-label="Textfarbe"
          onChange={(event) => editor.chain().focus().setMark("textStyle", { color: event.target.value }).run()}
        />
        <button type="button" className="secondary-button" onClick={() => void insertImage()}>
          Bild einfügen
        </button>
        <span className="letterhead-toolbar-label">Bildposition:</span>
        <AlignButtons editor={editor} />
        <button type="button" className="secondary-button" onClick={() => editor.chain().focus().setHorizontalRule().run()}>
          Linie
        </button>
        <button
          type="button"
          className="secondary-button"
          onClick={() => editor.chain().focus().insertTable({ rows: 1, cols: 2, withHeaderRow: false }).run()}
        >
          2 Spalten
        </button>
        <select
          aria-label="Schriftgröße"
          value=""
          onChange={(event) =>
            editor
              .chain()
              .focus()
              .setMark("textStyle", { fontSize: event.target.value || null })
              .run()
          }
        >
          <option value="">Schriftgröße</option>
          {FONT_SIZES.map((size) => (
            <option key={size} value={size}>
              {size.replace("pt", " pt")}
            </option>
          ))}
        </select>
        <AlignButtons editor={editor} />
      </div>
      <div className="letterhead-editor-area">
        <EditorContent editor={editor} className="letterhead-editor" />
      </div>
    </div>
  );
}
