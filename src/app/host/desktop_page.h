#pragma once
// Page serving in desktop mode: the embedded page files answer the "quillmark:" scheme of the
// web views' context, and a web view stays on that scheme.
#include <string>

#include <webkit2/webkit2.h>

namespace qm {

//! The web context of every window: its site data under the application folders, and the
//! page scheme registered as secure and CORS-enabled.
WebKitWebContext* make_page_context();

//! The address of a page file ("index.html?view=viewer") on the page scheme.
std::string page_uri(const std::string& page);

//! Keeps a web view on the page: new windows are refused, and so is navigation to anything
//! but the page scheme and "about:" (links open through the open_url command).
void keep_view_on_page(WebKitWebView* view);

}  // namespace qm
