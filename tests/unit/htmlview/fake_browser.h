// A stand-in for the system browser control, which Wine cannot provide: it answers the interfaces
// that the viewer and its site use (each one can be refused), records the calls it gets, acts on
// the site the way a browser does while it is activated in place, and serves a document that keeps
// the stream loaded into it. A class object makes it what CoCreateInstance gives for a class id.
#pragma once
#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

// The fake browser's interfaces, as flags of FakeBrowser::Answers.
enum FakeInterface : unsigned {
  kFakeOleObject = 1,
  kFakeInPlaceObject = 2,
  kFakePersist = 4,
  kFakeWebBrowser = 8,
  kFakeAll = 15,
};

// What the browser learnt from its site while it was activated in place.
struct InPlaceReport {
  bool Asked = false;
  HRESULT QuerySite = E_FAIL;
  HRESULT CanActivate = E_FAIL;
  HRESULT WindowResult = E_FAIL;
  HWND Window = nullptr;
  HRESULT ContextResult = E_FAIL;
  IOleInPlaceFrame* Frame = nullptr;  // only compared, its reference was given back
  IOleInPlaceUIWindow* Document = nullptr;
  RECT Position = {};
  RECT Clip = {};
  OLEINPLACEFRAMEINFO FrameInfo = {};
};

class FakeDocument final : public IDispatch, public IPersistStreamInit {
public:
  explicit FakeDocument(std::vector<std::string>* calls) : Calls(calls) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++Count; }
  STDMETHODIMP_(ULONG) Release() override { return --Count; }  // owned by its browser
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
  {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP InitNew() override;

  bool AnswersPersist = true;
  HRESULT InitNewResult = S_OK;
  HRESULT LoadResult = S_OK;
  std::string Loaded;  // every byte of the stream
  ULONG Count = 0;

private:
  std::vector<std::string>* Calls;
};

class FakeBrowser final : public IOleObject, public IOleInPlaceObject, public IPersistStreamInit, public IWebBrowser2 {
public:
  FakeBrowser() : Document(&Calls) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++Count; }
  STDMETHODIMP_(ULONG) Release() override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD option) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* position) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(const RECT* position, const RECT* clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IPersistStreamInit
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP InitNew() override;

  // IDispatch and IWebBrowser2: only put_Offline, Navigate and get_Document matter.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
  {
    return E_NOTIMPL;
  }
  STDMETHODIMP Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override;
  STDMETHODIMP get_Document(IDispatch** document) override;
  STDMETHODIMP put_Offline(VARIANT_BOOL offline) override;
#define ZEF_FAKE_UNUSED(name, ...) \
  STDMETHODIMP name(__VA_ARGS__) override { return E_NOTIMPL; }
  ZEF_FAKE_UNUSED(GoBack)
  ZEF_FAKE_UNUSED(GoForward)
  ZEF_FAKE_UNUSED(GoHome)
  ZEF_FAKE_UNUSED(GoSearch)
  ZEF_FAKE_UNUSED(Refresh)
  ZEF_FAKE_UNUSED(Refresh2, VARIANT*)
  ZEF_FAKE_UNUSED(Stop)
  ZEF_FAKE_UNUSED(get_Application, IDispatch**)
  ZEF_FAKE_UNUSED(get_Parent, IDispatch**)
  ZEF_FAKE_UNUSED(get_Container, IDispatch**)
  ZEF_FAKE_UNUSED(get_TopLevelContainer, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(get_Type, BSTR*)
  ZEF_FAKE_UNUSED(get_Left, LONG*)
  ZEF_FAKE_UNUSED(put_Left, LONG)
  ZEF_FAKE_UNUSED(get_Top, LONG*)
  ZEF_FAKE_UNUSED(put_Top, LONG)
  ZEF_FAKE_UNUSED(get_Width, LONG*)
  ZEF_FAKE_UNUSED(put_Width, LONG)
  ZEF_FAKE_UNUSED(get_Height, LONG*)
  ZEF_FAKE_UNUSED(put_Height, LONG)
  ZEF_FAKE_UNUSED(get_LocationName, BSTR*)
  ZEF_FAKE_UNUSED(get_LocationURL, BSTR*)
  ZEF_FAKE_UNUSED(get_Busy, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(Quit)
  ZEF_FAKE_UNUSED(ClientToWindow, int*, int*)
  ZEF_FAKE_UNUSED(PutProperty, BSTR, VARIANT)
  ZEF_FAKE_UNUSED(GetProperty, BSTR, VARIANT*)
  ZEF_FAKE_UNUSED(get_Name, BSTR*)
  ZEF_FAKE_UNUSED(get_HWND, SHANDLE_PTR*)
  ZEF_FAKE_UNUSED(get_FullName, BSTR*)
  ZEF_FAKE_UNUSED(get_Path, BSTR*)
  ZEF_FAKE_UNUSED(get_Visible, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_Visible, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_StatusBar, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_StatusBar, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_StatusText, BSTR*)
  ZEF_FAKE_UNUSED(put_StatusText, BSTR)
  ZEF_FAKE_UNUSED(get_ToolBar, int*)
  ZEF_FAKE_UNUSED(put_ToolBar, int)
  ZEF_FAKE_UNUSED(get_MenuBar, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_MenuBar, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_FullScreen, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_FullScreen, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(Navigate2, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
  ZEF_FAKE_UNUSED(QueryStatusWB, OLECMDID, OLECMDF*)
  ZEF_FAKE_UNUSED(ExecWB, OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*)
  ZEF_FAKE_UNUSED(ShowBrowserBar, VARIANT*, VARIANT*, VARIANT*)
  ZEF_FAKE_UNUSED(get_ReadyState, READYSTATE*)
  ZEF_FAKE_UNUSED(get_Offline, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(get_Silent, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_Silent, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_RegisterAsBrowser, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_RegisterAsBrowser, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_RegisterAsDropTarget, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_RegisterAsDropTarget, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_TheaterMode, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_TheaterMode, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_AddressBar, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_AddressBar, VARIANT_BOOL)
  ZEF_FAKE_UNUSED(get_Resizable, VARIANT_BOOL*)
  ZEF_FAKE_UNUSED(put_Resizable, VARIANT_BOOL)
#undef ZEF_FAKE_UNUSED

  // What the test sets.
  unsigned Answers = kFakeAll;
  int DocumentAfter = 1;          // the request that first gets the document; 0: none ever comes
  bool KeepsSite = false;         // holds on to its site after it was told to let go
  std::function<void()> OnDocumentRequest;

  // What the test reads.
  ULONG Count = 1;                // the test's own reference
  std::vector<std::string> Calls;
  IOleClientSite* Site = nullptr;  // with the reference the browser took
  InPlaceReport InPlace;
  HWND VerbWindow = nullptr;
  RECT VerbPosition = {};
  bool VerbHadPosition = false;
  int DocumentRequests = 0;
  FakeDocument Document;

private:
  void ReportInPlace(IOleClientSite* site);
};

// Makes CoCreateInstance of a class id give the fake browser while it is registered.
class FakeBrowserClass final : public IClassFactory {
public:
  explicit FakeBrowserClass(FakeBrowser* browser) : Browser(browser) {}
  ~FakeBrowserClass() { Revoke(); }

  bool Register(REFCLSID classId);
  void Revoke();

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  bool Fails = false;
  int Created = 0;

private:
  FakeBrowser* Browser;
  DWORD Cookie = 0;
};

std::string RectText(const RECT& rect);
