// A text shown in place of a dialog control: as an HTML document in the system browser control,
// hosted by a viewer window laid over the control, or, when no browser can show it, as plain text
// in the control itself.
#pragma once
#include <windows.h>

struct IStream;
struct IWebBrowser2;
class HtmlSite;

// The longest wait for the browser's document, in milliseconds. Tests shorten it: Wine's browser
// never delivers one.
extern DWORD gHtmlDocumentWait;

class HtmlView {
public:
  HtmlView();
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;
  ~HtmlView();

  // Shows the text over the control; instance NULL is the program's own module. The text is read
  // only while this runs.
  void Show(HINSTANCE instance, HWND control, const char* text);
  // Removes the viewer window, when there is one. The control stays hidden.
  void DestroyViewer();
  void RegisterViewerClass(HINSTANCE instance);

  // The viewer window's life, from its window procedure.
  void OnCreate(HWND window);
  void OnDestroy();
  void OnSize(int width, int height);

  // Builds the document of the text and loads it into the browser; sets DocumentLoaded.
  void LoadHtml(const char* text);

  HINSTANCE Instance;
  HWND ViewerWindow;
  HtmlSite* Site;
  IWebBrowser2* Browser;
  const char* Text;
  bool OleInitialized;
  bool DocumentLoaded;
  // Plain text only; the shell sets it.
  bool HtmlDisabled;
};

LRESULT CALLBACK HtmlViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits, dispatching window messages, for the browser's document and loads the stream into it.
// True when the document accepted the stream.
bool LoadDocumentStream(IWebBrowser2* browser, IStream* stream);
