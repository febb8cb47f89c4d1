#include "htmlview/html_view.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "fs/disk_file.h"
#include "fs/system_libraries.h"
#include "htmlview/html_document.h"
#include "htmlview/html_site.h"

DWORD gHtmlDocumentWait = 10000;

namespace {

// How long the document wait rests between two questions when no message is pending.
constexpr DWORD kDocumentPollMs = 10;

const char kViewerClass[] = "ZefHtmlClassName";
const wchar_t kBrowserProgId[] = L"Shell.Explorer";
const wchar_t kBlankPage[] = L"about:blank";
constexpr UINT kViewerClassStyle = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
constexpr uint32_t kLastNtWithoutBrowser = 4;

bool SystemTakesUtf8Documents()
{
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info))
    return true;
  return DocumentUsesUtf8(info.dwPlatformId, info.dwBuildNumber);
}

// The text as plain text in the control, for when no browser shows it. Without memory the
// control keeps what it had.
void ShowPlainText(HWND control, const char* text)
{
  ShowWindow(control, SW_SHOW);
  if (char* plain = FallbackText(text)) {
    SetWindowTextA(control, plain);
    MemFree(plain);
  }
}

}  // namespace

HtmlView::HtmlView()
    : Instance(nullptr), ViewerWindow(nullptr), Site(nullptr), Browser(nullptr), Text(nullptr),
      OleInitialized(false), DocumentLoaded(false), HtmlDisabled(false)
{
}

HtmlView::~HtmlView()
{
  // Normally the dialog took the window with it; a window still standing must not keep a pointer
  // to this object.
  DestroyViewer();
  if (OleInitialized)
    OleUninitialize();
}

void HtmlView::Show(HINSTANCE instance, HWND control, const char* text)
{
  if (!OleInitialized) {
    OleInitialize(nullptr);
    InitCommonControlClasses();
    OleInitialized = true;
  }
  DocumentLoaded = false;
  ShowWindow(control, SW_HIDE);
  RegisterViewerClass(instance);
  Text = text ? text : "";

  HWND parent = GetParent(control);
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);

  DestroyViewer();
  // The browser is made and loaded while the window is created (WM_CREATE).
  ViewerWindow = CreateWindowExA(0, kViewerClass, "", WS_CHILD, rect.left + 1, rect.top, rect.right - rect.left - 2,
                                 rect.bottom - rect.top, parent, nullptr, Instance, this);
  if (ViewerWindow) {
    ShowWindow(ViewerWindow, SW_SHOW);
    UpdateWindow(ViewerWindow);
  }

  if (!DocumentLoaded) {
    DestroyViewer();
    ShowPlainText(control, Text);
  }
  Text = nullptr;
}

void HtmlView::DestroyViewer()
{
  if (!ViewerWindow)
    return;
  DestroyWindow(ViewerWindow);
  ViewerWindow = nullptr;
}

void HtmlView::RegisterViewerClass(HINSTANCE instance)
{
  if (!instance)
    instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA viewerClass = {};
  viewerClass.cbSize = sizeof viewerClass;
  viewerClass.style = kViewerClassStyle;
  viewerClass.lpfnWndProc = HtmlViewerWindowProc;
  viewerClass.hInstance = instance;
  viewerClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  viewerClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  viewerClass.lpszClassName = kViewerClass;
  // From the second view on the class exists already.
  RegisterClassExA(&viewerClass);
  Instance = instance;
}

void HtmlView::OnCreate(HWND window)
{
  // NT 4 and older have no browser control that can be hosted this way.
  uint32_t ntVersion = QueryNtVersion();
  if (HtmlDisabled || (ntVersion >= 1 && ntVersion <= kLastNtWithoutBrowser))
    return;
  ViewerWindow = window;
  HtmlSite* site = new (std::nothrow) HtmlSite;
  if (!site)
    return;
  Site = site;
  site->SetHostWindow(window);
  site->CreateBrowser(kBrowserProgId);
  site->Activate(true);
  site->ActivateUi(true);

  if (IUnknown* object = site->GetBrowser()) {
    void* browser = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, &browser)) && browser) {
      Browser = static_cast<IWebBrowser2*>(browser);
      Browser->put_Offline(VARIANT_TRUE);
    }
    object->Release();
  }
  LoadHtml(Text);
}

void HtmlView::OnDestroy()
{
  if (Browser) {
    Browser->Release();
    Browser = nullptr;
  }
  if (Site) {
    Site->DestroyBrowser();
    Site->Release();
    Site = nullptr;
  }
}

void HtmlView::OnSize(int width, int height)
{
  if (Site)
    Site->SetPlacement(0, 0, width, height);
}

LRESULT CALLBACK HtmlViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_NCCREATE) {
    auto* creation = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view) {
    switch (message) {
    case WM_CREATE:
      view->OnCreate(window);
      break;
    case WM_DESTROY:
      view->OnDestroy();
      // Also when the dialog takes the window with it: the view must not keep a dead handle.
      if (view->ViewerWindow == window)
        view->ViewerWindow = nullptr;
      break;
    case WM_SIZE:
      view->OnSize(LOWORD(lParam), HIWORD(lParam));
      break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlView::LoadHtml(const char* text)
{
  if (!Browser)
    return;
  // A message dispatched during the wait may take the viewer down; the browser stays ours.
  IWebBrowser2* browser = Browser;
  browser->AddRef();
  BSTR blank = SysAllocString(kBlankPage);
  browser->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
  SysFreeString(blank);

  size_t capacity = HtmlBufferSize(std::strlen(text));
  HGLOBAL memory = capacity ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, capacity) : nullptr;
  if (memory) {
    bool utf8 = SystemTakesUtf8Documents();
    wchar_t* wide = nullptr;
    if (utf8 && capacity <= SIZE_MAX / sizeof(wchar_t))
      wide = static_cast<wchar_t*>(MemAlloc(capacity * sizeof(wchar_t)));
    BuildHtmlDocument(text, static_cast<char*>(GlobalLock(memory)), capacity, utf8, wide);
    GlobalUnlock(memory);
    MemFree(wide);

    // The stream takes the memory over and frees it when it is released.
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream)) && stream) {
      DocumentLoaded = LoadDocumentStream(browser, stream);
      stream->Release();
    } else {
      GlobalFree(memory);
    }
  }
  browser->Release();
}

bool LoadDocumentStream(IWebBrowser2* browser, IStream* stream)
{
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (SUCCEEDED(browser->get_Document(&document)) && document)
      break;
    document = nullptr;
    if (GetTickCount() - start > gHtmlDocumentWait)
      return false;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&message);
    else
      // Nothing to dispatch: rest until a message comes or a moment has passed, rather than
      // asking the browser again at full speed for the whole wait.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kDocumentPollMs, QS_ALLINPUT);
  }

  void* found = nullptr;
  HRESULT result = document->QueryInterface(IID_IPersistStreamInit, &found);
  document->Release();
  if (FAILED(result) || !found)
    return false;
  auto* persist = static_cast<IPersistStreamInit*>(found);
  bool loaded = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
  persist->Release();
  return loaded;
}
