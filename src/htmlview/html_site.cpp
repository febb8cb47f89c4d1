/*
 * Hosts a browser control, created from a class text, as an embedded OLE object in a given window,
 * serving as its client site, in-place site and frame. The host calls SetHostWindow and then
 * CreateBrowser, which hands the object this site and initializes it empty. Activate and
 * ActivateUi show it in the rectangle that SetPlacement keeps, and DestroyBrowser closes it and
 * drops it. Most site callbacks answer S_OK or E_NOTIMPL; GetWindow and GetWindowContext give out
 * the host window and its client area. The site counts its own references and holds one on the
 * browser.
 */
#include "htmlview/html_site.h"

#include <ocidl.h>

namespace {

constexpr DWORD kFrameInfoSize = 20;

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid)
{
  // Answers the interface with the reference that QueryInterface added, which the caller releases,
  // or NULL when the query fails.
  void* found = nullptr;
  if (FAILED(object->QueryInterface(iid, &found)))
    return nullptr;
  return static_cast<Interface*>(found);
}

}  // namespace

// The count starts at 1: the creator owns the first reference and ends it with Release.
HtmlSite::HtmlSite() : RefCount(1), HostWindow(nullptr), BrowserObject(nullptr), Placement{0, 0, 0, 0} {}

HtmlSite::~HtmlSite()
{
  if (BrowserObject)
    BrowserObject->Release();
}

STDMETHODIMP HtmlSite::QueryInterface(REFIID iid, void** out)
{
  if (!out)
    return E_POINTER;
  // Each interface is reached through its own base cast, and IUnknown always through
  // IOleClientSite, so every query for IUnknown yields the same pointer.
  if (IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else if (IsEqualIID(iid, IID_IUnknown))
    *out = static_cast<IOleClientSite*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) HtmlSite::AddRef() { return static_cast<ULONG>(++RefCount); }

STDMETHODIMP_(ULONG) HtmlSite::Release()
{
  LONG count = --RefCount;
  // The count is read into a local before delete, since no member may be read after it.
  if (count == 0)
    delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP HtmlSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
STDMETHODIMP HtmlSite::ShowObject() { return S_OK; }
STDMETHODIMP HtmlSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP HtmlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP HtmlSite::GetWindow(HWND* out)
{
  if (!out)
    return E_POINTER;
  // Before SetHostWindow, or after DestroyBrowser clears the window, the answer is S_FALSE and
  // *out is left as it was.
  if (!IsWindow(HostWindow))
    return S_FALSE;
  *out = HostWindow;
  return S_OK;
}

STDMETHODIMP HtmlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP HtmlSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP HtmlSite::OnUIActivate() { return S_OK; }

STDMETHODIMP HtmlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                        RECT* clip, OLEINPLACEFRAMEINFO* frameInfo)
{
  if (!frame || !document || !position || !clip || !frameInfo)
    return E_POINTER;
  *frame = nullptr;
  *document = nullptr;
  // Without a live host window, frame and document stay NULL.
  if (!IsWindow(HostWindow))
    return E_UNEXPECTED;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame given out carries its own reference, for the browser to release.
  AddRef();
  // Position and clip are both the host's whole client area, not the kept Placement.
  GetClientRect(HostWindow, position);
  *clip = *position;
  frameInfo->cb = kFrameInfoSize;
  frameInfo->fMDIApp = FALSE;
  frameInfo->hwndFrame = HostWindow;
  frameInfo->haccel = nullptr;
  frameInfo->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP HtmlSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP HtmlSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::OnPosRectChange(const RECT*) { return S_OK; }
STDMETHODIMP HtmlSite::GetBorder(RECT*) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::RequestBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP HtmlSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::TranslateAccelerator(MSG*, WORD) { return S_OK; }

STDMETHODIMP HtmlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
  // No name is known, so the first id is marked unknown.
  if (ids && count > 0)
    ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP HtmlSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP HtmlSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

STDMETHODIMP HtmlSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
  return DISP_E_MEMBERNOTFOUND;
}

void HtmlSite::SetHostWindow(HWND window) { HostWindow = window; }

bool HtmlSite::CreateBrowser(const wchar_t* progId)
{
  // A second browser is refused while one is held; DestroyBrowser must come first.
  if (BrowserObject)
    return false;
  CLSID classId = CLSID_NULL;
  CLSIDFromString(const_cast<LPOLESTR>(progId), &classId);
  void* object = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &object)) ||
      !object)
    return false;
  BrowserObject = static_cast<IUnknown*>(object);

  IOleObject* ole = Query<IOleObject>(BrowserObject, IID_IOleObject);
  // The browser is kept even without IOleObject or IPersistStreamInit: the answer is true once the
  // object exists, and Activate later answers false where IOleObject is missing.
  if (!ole)
    return true;
  ole->SetClientSite(static_cast<IOleClientSite*>(this));
  ole->Release();

  IPersistStreamInit* persist = Query<IPersistStreamInit>(BrowserObject, IID_IPersistStreamInit);
  if (!persist)
    return true;
  persist->InitNew();
  persist->Release();
  return true;
}

bool HtmlSite::Activate(bool show)
{
  if (!BrowserObject)
    return false;
  IOleObject* ole = Query<IOleObject>(BrowserObject, IID_IOleObject);
  if (!ole)
    return false;
  HRESULT result;
  if (show) {
    // Both verbs run even when in-place activation fails; the first failure becomes the answer.
    result = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, HostWindow, &Placement);
    HRESULT shown = ole->DoVerb(OLEIVERB_SHOW, nullptr, this, 0, HostWindow, &Placement);
    if (SUCCEEDED(result))
      result = shown;
  } else {
    result = ole->DoVerb(OLEIVERB_HIDE, nullptr, this, 0, HostWindow, nullptr);
  }
  ole->Release();
  return SUCCEEDED(result);
}

bool HtmlSite::ActivateUi(bool show)
{
  // Only showing is supported: show false answers false without calling the browser.
  if (!BrowserObject || !show)
    return false;
  IOleObject* ole = Query<IOleObject>(BrowserObject, IID_IOleObject);
  if (!ole)
    return false;
  HRESULT result = ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, this, 0, HostWindow, &Placement);
  ole->Release();
  return SUCCEEDED(result);
}

void HtmlSite::SetPlacement(int left, int top, int right, int bottom)
{
  // The rectangle is kept even without a browser, so a later Activate or ActivateUi uses it.
  Placement = {left, top, right, bottom};
  if (!BrowserObject)
    return;
  if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(BrowserObject, IID_IOleInPlaceObject)) {
    // The same rectangle serves as the object's position and its clip.
    inPlace->SetObjectRects(&Placement, &Placement);
    inPlace->Release();
  }
}

IUnknown* HtmlSite::GetBrowser()
{
  // The caller gets its own reference and must release it; NULL when no browser is held.
  if (BrowserObject)
    BrowserObject->AddRef();
  return BrowserObject;
}

void HtmlSite::DestroyBrowser()
{
  if (BrowserObject) {
    if (IOleObject* ole = Query<IOleObject>(BrowserObject, IID_IOleObject)) {
      // Closes without saving, then detaches this site so that the browser no longer calls back
      // into it.
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(BrowserObject, IID_IOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    IUnknown* object = BrowserObject;
    // The member is cleared before the last Release, so nothing reached during that release finds
    // the browser still held.
    BrowserObject = nullptr;
    object->Release();
  }
  // The window goes with the view; a reused handle must not reach a browser that lingers.
  HostWindow = nullptr;
}
