import { X } from "lucide-react";

// The on-screen preview of a quote or invoice: the PDF made by `previewPdfUrl`
// shown in a frame, which WebKitGTK fills with its built-in PDF viewer. The
// caller owns the object URL and revokes it in `onClose` or when it replaces it.

export interface PdfPreviewModalProps {
  url?: string;
  // An HTML document shown as it is instead of a PDF. Its frame is
  // sandboxed: it runs no script and reaches nothing of the application.
  html?: string;
  title: string;
  subtitle: string;
  onClose: () => void;
}

const FRAME_STYLE = {
  display: "block",
  width: "100%",
  height: "max(650px, 70vh)",
  border: "1px solid #d1d5db",
  background: "#fff",
} as const;

export function PdfPreviewModal({ url, html, title, subtitle, onClose }: PdfPreviewModalProps) {
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="modal quote-modal pdf-preview-modal" role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-header">
          <div>
            <h2>{title}</h2>
            <p className="muted">{subtitle}</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} />
          </button>
        </div>
        <div className="modal-body">
          {html === undefined ? (
            <iframe src={url} title={title} style={FRAME_STYLE} />
          ) : (
            <iframe sandbox="" srcDoc={html} title={title} style={FRAME_STYLE} />
          )}
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Schließen
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
