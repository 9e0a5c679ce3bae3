#pragma once

#include <webkit2/webkit2.h>

namespace lasuro::host {

// A document the page shows as a PDF (the print dialog's preview) opens in
// WebKit's built-in viewer, whose toolbar offers its own "Speichern". That
// button hands the bytes to a download nobody receives, so it would do
// nothing; PDFs are written by the program's own "PDF erstellen", through the
// save dialog and the PDF folder. The viewer's save buttons are hidden in
// every frame of `view`; its print button stays.
void hide_pdf_viewer_save_buttons(WebKitWebView* view);

}  // namespace lasuro::host
