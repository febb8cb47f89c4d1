// The container that the system browser control needs in order to live inside a viewer window:
// a small COM object that answers for its window and rectangles as client site, in-place site and
// in-place frame, and refuses or accepts everything else without doing anything.
#pragma once
#include <windows.h>
#include <ole2.h>

class HtmlSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
  // One reference, held by the creator; the last Release frees the object.
  HtmlSite();
  HtmlSite(const HtmlSite&) = delete;
  HtmlSite& operator=(const HtmlSite&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** out) override;
  STDMETHODIMP GetContainer(IOleContainer** out) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL show) override;
  STDMETHODIMP RequestNewObjectLayout() override;
  STDMETHODIMP GetWindow(HWND* out) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) override;
  STDMETHODIMP Scroll(SIZE extent) override;
  STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(const RECT* position) override;
  STDMETHODIMP GetBorder(RECT* border) override;
  STDMETHODIMP RequestBorderSpace(const BORDERWIDTHS* widths) override;
  STDMETHODIMP SetBorderSpace(const BORDERWIDTHS* widths) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
  STDMETHODIMP InsertMenus(HMENU menu, OLEMENUGROUPWIDTHS* widths) override;
  STDMETHODIMP SetMenu(HMENU menu, HOLEMENU descriptor, HWND activeObject) override;
  STDMETHODIMP RemoveMenus(HMENU menu) override;
  STDMETHODIMP SetStatusText(LPCOLESTR text) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;
  STDMETHODIMP TranslateAccelerator(MSG* message, WORD id) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;

  void SetHostWindow(HWND window);
  // Creates the browser object of the ProgID (or "{class id}") and hands it this site. False when
  // no object came; a site holds one browser at most.
  bool CreateBrowser(const wchar_t* progId);
  // Activates the browser in place and shows it, or hides it.
  bool Activate(bool show);
  bool ActivateUi(bool show);
  void SetPlacement(int left, int top, int right, int bottom);
  // The browser object with a reference for the caller, or NULL.
  IUnknown* GetBrowser();
  // Closes, detaches and releases the browser. The site is dead afterwards: a browser that still
  // holds a reference gets errors instead of a window.
  void DestroyBrowser();

private:
  ~HtmlSite();

  LONG RefCount;
  HWND HostWindow;
  IUnknown* BrowserObject;
  RECT Placement;
};
