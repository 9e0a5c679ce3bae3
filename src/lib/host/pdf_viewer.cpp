#include "lib/host/pdf_viewer.hpp"

namespace lasuro::host {

void hide_pdf_viewer_save_buttons(WebKitWebView* view) {
  // The viewer's pages are served under this scheme; the sheet touches no
  // other document. The ids are those of the viewer's toolbar and of its
  // "Werkzeuge" menu.
  const char* const viewer_pages[] = {"webkit-pdfjs-viewer://*/*", nullptr};
  g_autoptr(WebKitUserStyleSheet) sheet = webkit_user_style_sheet_new(
      "#download, #secondaryDownload { display: none !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_STYLE_LEVEL_USER, viewer_pages, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
}

}  // namespace lasuro::host
