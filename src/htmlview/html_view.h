// A text shown as an HTML document inside a dialog.
#pragma once

class HtmlView {
public:
  HtmlView() = default;
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;
  ~HtmlView() { DestroyViewer(); }

  // Removes the viewer window, when there is one.
  void DestroyViewer();
};
