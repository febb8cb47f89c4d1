#include "htmlview/html_view.h"

// No viewer window is created yet.
void HtmlView::DestroyViewer() {}
