/*
 * Implements a COM browser for tests that records what it is asked. FakeBrowser answers
 * IOleObject, IOleInPlaceObject, IPersistStreamInit and IWebBrowser2 only as its Answers flags
 * allow, and appends a line to Calls for each call a test checks. When it is told to activate in
 * place, it asks the client site for its window and context and keeps the answers in InPlace. Its
 * FakeDocument writes to the same Calls list and keeps the bytes of any stream loaded into it.
 * FakeBrowserClass registers as the class object, so CoCreateInstance reaches the browser through
 * CreateInstance. Releases only count down and never free anything.
 */
#include "unit/htmlview/fake_browser.h"

#include <cstdio>

std::string RectText(const RECT& rect)
{
  // 64 bytes holds four longs of up to 20 characters each plus three spaces, so every RECT fits.
  char text[64];
  std::snprintf(text, sizeof text, "%ld %ld %ld %ld", static_cast<long>(rect.left), static_cast<long>(rect.top),
                static_cast<long>(rect.right), static_cast<long>(rect.bottom));
  return text;
}

STDMETHODIMP FakeDocument::QueryInterface(REFIID iid, void** out)
{
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else if (AnswersPersist && IsEqualIID(iid, IID_IPersistStreamInit))
    *out = static_cast<IPersistStreamInit*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A successful answer carries a reference, which raises Count and is released through Release.
  AddRef();
  return S_OK;
}

STDMETHODIMP FakeDocument::InitNew()
{
  Calls->push_back("document InitNew");
  return InitNewResult;
}

STDMETHODIMP FakeDocument::Load(IStream* stream)
{
  Calls->push_back("document Load");
  STATSTG status = {};
  // Only the size is wanted, so STATFLAG_NONAME keeps Stat from allocating a name.
  stream->Stat(&status, STATFLAG_NONAME);
  Loaded.assign(static_cast<size_t>(status.cbSize.QuadPart), '\0');
  ULONG read = 0;
  stream->Read(&Loaded[0], static_cast<ULONG>(Loaded.size()), &read);
  // A short read leaves only the bytes that actually arrived, so Loaded never keeps trailing
  // zeros.
  Loaded.resize(read);
  return LoadResult;
}

STDMETHODIMP FakeBrowser::QueryInterface(REFIID iid, void** out)
{
  if (!out)
    return E_POINTER;
  *out = nullptr;
  // IUnknown is answered even when Answers is 0, so the site can still create an object that
  // answers nothing else.
  if (IsEqualIID(iid, IID_IUnknown))
    *out = static_cast<IOleObject*>(this);
  else if (IsEqualIID(iid, IID_IOleObject) && (Answers & kFakeOleObject))
    *out = static_cast<IOleObject*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceObject) && (Answers & kFakeInPlaceObject))
    *out = static_cast<IOleInPlaceObject*>(this);
  else if (IsEqualIID(iid, IID_IPersistStreamInit) && (Answers & kFakePersist))
    *out = static_cast<IPersistStreamInit*>(this);
  else if ((IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IDispatch)) && (Answers & kFakeWebBrowser))
    *out = static_cast<IWebBrowser2*>(this);
  if (!*out)
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// Count starts at 1 for the test's own reference and is never freed here; tests read it to check
// the balance of references.
STDMETHODIMP_(ULONG) FakeBrowser::Release() { return --Count; }

STDMETHODIMP FakeBrowser::SetClientSite(IOleClientSite* site)
{
  Calls.push_back(site ? "SetClientSite" : "SetClientSite null");
  // The new site is AddRef'd before the old one is released, so passing the same site twice never
  // drops its count to zero on the way.
  if (site) {
    site->AddRef();
    if (Site)
      Site->Release();
    Site = site;
  } else if (Site && !KeepsSite) {
    Site->Release();
    Site = nullptr;
  }
  return S_OK;
}

STDMETHODIMP FakeBrowser::Close(DWORD option)
{
  Calls.push_back(option == OLECLOSE_NOSAVE ? "Close" : "Close saving");
  return S_OK;
}

STDMETHODIMP FakeBrowser::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* position)
{
  // Verbs are recorded as numbers, so in-place activation shows as "DoVerb -5".
  Calls.push_back("DoVerb " + std::to_string(verb));
  VerbWindow = parent;
  VerbHadPosition = position != nullptr;
  if (position)
    VerbPosition = *position;
  if (verb == OLEIVERB_INPLACEACTIVATE && site)
    ReportInPlace(site);
  return S_OK;
}

// As a browser does when it is activated in place: it asks its site for the window to live in
// and for the rectangles and frame around it.
void FakeBrowser::ReportInPlace(IOleClientSite* site)
{
  InPlace.Asked = true;
  IOleInPlaceSite* inPlaceSite = nullptr;
  InPlace.QuerySite = site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite));
  if (FAILED(InPlace.QuerySite))
    return;
  InPlace.CanActivate = inPlaceSite->CanInPlaceActivate();
  inPlaceSite->OnInPlaceActivate();
  InPlace.WindowResult = inPlaceSite->GetWindow(&InPlace.Window);
  IOleInPlaceFrame* frame = nullptr;
  // Starts non-null so the test can see whether GetWindowContext wrote to it.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  // The caller must fill cb before GetWindowContext so the site knows the size of the structure.
  InPlace.FrameInfo.cb = sizeof InPlace.FrameInfo;
  InPlace.ContextResult =
      inPlaceSite->GetWindowContext(&frame, &document, &InPlace.Position, &InPlace.Clip, &InPlace.FrameInfo);
  InPlace.Frame = frame;
  InPlace.Document = document;
  // The reference is given back at once; InPlace.Frame is only compared against the site.
  if (frame)
    frame->Release();
  inPlaceSite->Release();
}

STDMETHODIMP FakeBrowser::InPlaceDeactivate()
{
  Calls.push_back("InPlaceDeactivate");
  return S_OK;
}

STDMETHODIMP FakeBrowser::UIDeactivate()
{
  Calls.push_back("UIDeactivate");
  return S_OK;
}

STDMETHODIMP FakeBrowser::SetObjectRects(const RECT* position, const RECT* clip)
{
  std::string call = "SetObjectRects " + RectText(*position);
  // The clip is added only when it differs, so equal rectangles 2 3 40 50 give "SetObjectRects 2 3
  // 40 50".
  if (RectText(*clip) != RectText(*position))
    call += " clip " + RectText(*clip);
  Calls.push_back(call);
  return S_OK;
}

STDMETHODIMP FakeBrowser::InitNew()
{
  Calls.push_back("InitNew");
  return S_OK;
}

STDMETHODIMP FakeBrowser::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
{
  std::string text;
  // Each wide character is cut to its low byte, so only ASCII URLs read back exactly. A null URL
  // records "Navigate ".
  for (const wchar_t* p = url; p && *p; ++p)
    text += static_cast<char>(*p);
  Calls.push_back("Navigate " + text);
  return S_OK;
}

STDMETHODIMP FakeBrowser::get_Document(IDispatch** document)
{
  ++DocumentRequests;
  // The hook runs before the check, so a test can change DocumentAfter or other state in the
  // middle of a request.
  if (OnDocumentRequest)
    OnDocumentRequest();
  // With DocumentAfter 3, requests 1 and 2 get S_FALSE and null, and requests from 3 on get the
  // document. With 0, no request ever does.
  if (DocumentAfter == 0 || DocumentRequests < DocumentAfter) {
    *document = nullptr;
    return S_FALSE;
  }
  Document.AddRef();
  *document = static_cast<IDispatch*>(&Document);
  return S_OK;
}

STDMETHODIMP FakeBrowser::put_Offline(VARIANT_BOOL offline)
{
  Calls.push_back(offline == VARIANT_TRUE ? "put_Offline true" : "put_Offline false");
  return S_OK;
}

bool FakeBrowserClass::Register(REFCLSID classId)
{
  // REGCLS_MULTIPLEUSE lets every CoCreateInstance of the class id reach this factory until it is
  // revoked, and Cookie keeps the registration for Revoke.
  return SUCCEEDED(CoRegisterClassObject(classId, this, CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &Cookie));
}

void FakeBrowserClass::Revoke()
{
  if (Cookie)
    CoRevokeClassObject(Cookie);
  // Cookie is cleared, so a second Revoke (for example from the destructor) does nothing.
  Cookie = 0;
}

STDMETHODIMP FakeBrowserClass::QueryInterface(REFIID iid, void** out)
{
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP FakeBrowserClass::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
  *out = nullptr;
  if (outer)
    return CLASS_E_NOAGGREGATION;
  // Fails refuses before Created is counted, so nothing reaches the browser.
  if (Fails)
    return E_OUTOFMEMORY;
  ++Created;
  // The browser's Answers decides the result, so a refused interface returns E_NOINTERFACE, and a
  // success adds to browser.Count.
  return Browser->QueryInterface(iid, out);
}
