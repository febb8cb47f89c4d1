// The browser site through its COM interfaces, as a browser sees it, and driving the fake browser
// as the viewer does.
#include "htmlview/html_site.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/htmlview/fake_browser.h"

namespace {

// The site is given this string as the browser to create, and SetUp registers the fake class
// object under the class id it parses to.
const wchar_t kFakeClassId[] = L"{6C7E2B10-3F4A-4D2E-9B1A-5E0F7A1C2D30}";

class HtmlSiteTest : public testing::Test {
protected:
  // OLE is set up once for the whole suite, for the class registration and the in-place calls.
  static void SetUpTestSuite() { OleInitialize(nullptr); }
  static void TearDownTestSuite() { OleUninitialize(); }

  void SetUp() override
  {
    // The popup's client area is 120 by 80, which is the 0 0 120 80 that GetWindowContext reports.
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host);
    CLSID classId;
    ASSERT_EQ(S_OK, CLSIDFromString(const_cast<LPOLESTR>(kFakeClassId), &classId));
    ASSERT_TRUE(browserClass.Register(classId));
  }

  void TearDown() override
  {
    // Some tests destroy the host themselves, so it is destroyed only if it still exists.
    if (IsWindow(host))
      DestroyWindow(host);
  }

  // The object's four interfaces, as the site hands them out.
  static std::vector<IUnknown*> Interfaces(HtmlSite* site)
  {
    return {static_cast<IOleClientSite*>(site), static_cast<IOleInPlaceSite*>(site),
            static_cast<IOleInPlaceFrame*>(site), static_cast<IDispatch*>(site)};
  }

  HWND host = nullptr;
  FakeBrowser browser;
  // Members are destroyed in reverse order, so browserClass revokes its registration before
  // browser goes away.
  FakeBrowserClass browserClass{&browser};
};

TEST_F(HtmlSiteTest, QueryInterfaceAnswersItsFourInterfacesThroughEachOfThem)
{
  HtmlSite* site = new HtmlSite;
  const std::vector<IUnknown*> interfaces = Interfaces(site);
  struct Answered {
    const char* name;
    IID iid;
    size_t index;  // of the interface handed out
  };
  const Answered answered[] = {
      {"IOleClientSite", IID_IOleClientSite, 0}, {"IOleInPlaceSite", IID_IOleInPlaceSite, 1},
      {"IOleInPlaceFrame", IID_IOleInPlaceFrame, 2}, {"IDispatch", IID_IDispatch, 3},
      {"IUnknown", IID_IUnknown, 0},
  };
  const std::pair<const char*, IID> refused[] = {
      {"IOleWindow", IID_IOleWindow},           {"IOleInPlaceUIWindow", IID_IOleInPlaceUIWindow},
      {"IOleObject", IID_IOleObject},           {"IOleInPlaceObject", IID_IOleInPlaceObject},
      {"IOleContainer", IID_IOleContainer},     {"IPersistStreamInit", IID_IPersistStreamInit},
  };

  // The site's count starts at 1, and each successful QueryInterface below adds one.
  ULONG count = 1;
  for (size_t from = 0; from < interfaces.size(); ++from) {
    IUnknown* through = interfaces[from];
    for (const Answered& a : answered) {
      SCOPED_TRACE(std::string(a.name) + " through interface " + std::to_string(from));
      void* out = nullptr;
      EXPECT_EQ(S_OK, through->QueryInterface(a.iid, &out));
      EXPECT_EQ(interfaces[a.index], out);
      // AddRef returns the count after its own increment, so one is subtracted. After the first
      // answer the count is 2, AddRef returns 3, and 3 - 1 == 2. The Release then undoes the
      // AddRef.
      EXPECT_EQ(++count, through->AddRef() - 1) << "the answer carries a reference";
      through->Release();
    }
    for (const auto& r : refused) {
      SCOPED_TRACE(std::string(r.first) + " through interface " + std::to_string(from));
      // Starts non-null so the test sees that a refused request writes null.
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(E_NOINTERFACE, through->QueryInterface(r.second, &out));
      EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(E_POINTER, through->QueryInterface(IID_IUnknown, nullptr));
  }
  // One count behind all four: the references taken above go back through any of them.
  for (ULONG left = count; left > 1; --left)
    EXPECT_EQ(left - 1, interfaces[left % 4]->Release());
  // Releasing the 20 answers brings the count back to 1. AddRef through IDispatch gives 2, and two
  // releases through the other interfaces end at 0.
  EXPECT_EQ(2u, interfaces[3]->AddRef());
  EXPECT_EQ(1u, interfaces[2]->Release());
  EXPECT_EQ(0u, interfaces[1]->Release());
}

TEST_F(HtmlSiteTest, AnswersWhatABrowserAsks)
{
  HtmlSite* site = new HtmlSite;
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IDispatch* dispatch = site;
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT answer;
  };
  RECT rect = {};
  const Case cases[] = {
      {"ShowObject", [&] { return client->ShowObject(); }, S_OK},
      {"OnShowWindow", [&] { return client->OnShowWindow(TRUE); }, S_OK},
      {"CanInPlaceActivate", [&] { return inPlace->CanInPlaceActivate(); }, S_OK},
      {"OnInPlaceActivate", [&] { return inPlace->OnInPlaceActivate(); }, S_OK},
      {"OnUIActivate", [&] { return inPlace->OnUIActivate(); }, S_OK},
      {"OnInPlaceDeactivate", [&] { return inPlace->OnInPlaceDeactivate(); }, S_OK},
      {"OnPosRectChange", [&] { return inPlace->OnPosRectChange(&rect); }, S_OK},
      {"SetStatusText", [&] { return frame->SetStatusText(L"loading"); }, S_OK},
      {"TranslateAccelerator", [&] { return frame->TranslateAccelerator(nullptr, 0); }, S_OK},
      {"SaveObject", [&] { return client->SaveObject(); }, E_NOTIMPL},
      {"RequestNewObjectLayout", [&] { return client->RequestNewObjectLayout(); }, E_NOTIMPL},
      {"ContextSensitiveHelp of the site", [&] { return inPlace->ContextSensitiveHelp(TRUE); }, E_NOTIMPL},
      {"ContextSensitiveHelp of the frame", [&] { return frame->ContextSensitiveHelp(TRUE); }, E_NOTIMPL},
      {"Scroll", [&] { return inPlace->Scroll(SIZE{1, 1}); }, E_NOTIMPL},
      {"OnUIDeactivate", [&] { return inPlace->OnUIDeactivate(FALSE); }, E_NOTIMPL},
      {"DiscardUndoState", [&] { return inPlace->DiscardUndoState(); }, E_NOTIMPL},
      {"DeactivateAndUndo", [&] { return inPlace->DeactivateAndUndo(); }, E_NOTIMPL},
      {"GetBorder", [&] { return frame->GetBorder(&rect); }, E_NOTIMPL},
      {"RequestBorderSpace", [&] { return frame->RequestBorderSpace(&rect); }, E_NOTIMPL},
      {"SetBorderSpace", [&] { return frame->SetBorderSpace(&rect); }, E_NOTIMPL},
      {"SetActiveObject", [&] { return frame->SetActiveObject(nullptr, nullptr); }, E_NOTIMPL},
      {"SetMenu", [&] { return frame->SetMenu(nullptr, nullptr, nullptr); }, E_NOTIMPL},
      {"EnableModeless", [&] { return frame->EnableModeless(TRUE); }, E_NOTIMPL},
      {"Invoke", [&] { return dispatch->Invoke(1, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr); },
       DISP_E_MEMBERNOTFOUND},
  };
  // None of these calls takes a reference, so the final release below reaches 0.
  for (const Case& c : cases)
    EXPECT_EQ(c.answer, c.call()) << c.name;

  // Starts non-null to show that the refusal leaves the output untouched.
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  EXPECT_EQ(E_NOINTERFACE, client->GetContainer(&container));
  EXPECT_EQ(reinterpret_cast<IOleContainer*>(1), container) << "left as it was";

  LPOLESTR names[1] = {const_cast<LPOLESTR>(L"external")};
  // Starts at 7 so the test sees it overwritten with DISPID_UNKNOWN.
  DISPID ids[1] = {7};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, ids));
  EXPECT_EQ(DISPID_UNKNOWN, ids[0]);

  EXPECT_EQ(0u, site->Release());
}

TEST_F(HtmlSiteTest, WindowAnswersFollowTheHostWindow)
{
  HtmlSite* site = new HtmlSite;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  // Starts non-null; with no host window, only the S_FALSE result is checked.
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(S_FALSE, inPlace->GetWindow(&window)) << "no host window yet";

  site->SetHostWindow(host);
  EXPECT_EQ(S_OK, inPlace->GetWindow(&window));
  EXPECT_EQ(host, window);
  window = nullptr;
  EXPECT_EQ(S_OK, frame->GetWindow(&window));
  EXPECT_EQ(host, window);

  IOleInPlaceFrame* givenFrame = nullptr;
  // Starts non-null to show the site writes null, as it has no separate document window.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  ASSERT_EQ(S_OK, inPlace->GetWindowContext(&givenFrame, &document, &position, &clip, &info));
  EXPECT_EQ(frame, givenFrame);
  EXPECT_EQ(nullptr, document);
  EXPECT_EQ("0 0 120 80", RectText(position));
  EXPECT_EQ("0 0 120 80", RectText(clip));
  // The site fills in cb itself, even though info started at zero.
  EXPECT_EQ(20u, info.cb);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(host, info.hwndFrame);
  EXPECT_EQ(nullptr, info.haccel);
  EXPECT_EQ(0u, info.cAccelEntries);
  // Release returning 1 shows GetWindowContext had raised the site's count to 2.
  EXPECT_EQ(1u, givenFrame->Release()) << "the frame came with a reference of its own";

  // Once the host window is gone, GetWindow gives S_FALSE and leaves its output untouched, while
  // GetWindowContext fails and writes a null frame.
  DestroyWindow(host);
  window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(S_FALSE, inPlace->GetWindow(&window));
  EXPECT_EQ(reinterpret_cast<HWND>(1), window);
  EXPECT_TRUE(FAILED(inPlace->GetWindowContext(&givenFrame, &document, &position, &clip, &info)));
  EXPECT_EQ(nullptr, givenFrame);
  EXPECT_EQ(E_POINTER, inPlace->GetWindowContext(nullptr, &document, &position, &clip, &info));

  EXPECT_EQ(0u, site->Release());
}

TEST_F(HtmlSiteTest, HostsTheBrowserFromCreationToDestruction)
{
  HtmlSite* site = new HtmlSite;
  site->SetHostWindow(host);
  // The class id string reaches the fake class object through CoCreateInstance. The site gives its
  // client site and then calls InitNew.
  ASSERT_TRUE(site->CreateBrowser(kFakeClassId));
  EXPECT_EQ((std::vector<std::string>{"SetClientSite", "InitNew"}), browser.Calls);
  EXPECT_EQ(static_cast<IOleClientSite*>(site), browser.Site);
  // One reference is the test's own, and the other is the site's.
  EXPECT_EQ(2u, browser.Count) << "the site holds one reference";
  EXPECT_FALSE(site->CreateBrowser(kFakeClassId)) << "one browser per site";

  browser.Calls.clear();
  // With a browser already present, the placement is passed on at once as SetObjectRects.
  site->SetPlacement(2, 3, 40, 50);
  EXPECT_TRUE(site->Activate(true));
  EXPECT_TRUE(site->ActivateUi(true));
  EXPECT_FALSE(site->ActivateUi(false));
  // -5, -1, -4 and -3 are the standard OLE verbs in-place activate, show, UI activate and hide.
  // ActivateUi(false) returns false and adds no call.
  EXPECT_EQ((std::vector<std::string>{"SetObjectRects 2 3 40 50", "DoVerb -5", "DoVerb -1", "DoVerb -4"}),
            browser.Calls);
  EXPECT_EQ(host, browser.VerbWindow);
  EXPECT_EQ("2 3 40 50", RectText(browser.VerbPosition));
  // In-place activation made the fake ask the site's GetWindow, which gave the host.
  EXPECT_EQ(host, browser.InPlace.Window);

  EXPECT_TRUE(site->Activate(false));
  EXPECT_EQ("DoVerb -3", browser.Calls.back());
  EXPECT_FALSE(browser.VerbHadPosition) << "hiding passes no rectangle";

  IUnknown* object = site->GetBrowser();
  EXPECT_EQ(static_cast<IOleObject*>(&browser), object);
  // GetBrowser hands out its own reference, which the test gives back.
  EXPECT_EQ(3u, browser.Count);
  object->Release();

  browser.Calls.clear();
  site->DestroyBrowser();
  // Close comes first, then the client site is dropped, then the in-place object is taken down.
  EXPECT_EQ((std::vector<std::string>{"Close", "SetClientSite null", "UIDeactivate", "InPlaceDeactivate"}),
            browser.Calls);
  // Back to the test's one reference, so the site released its own.
  EXPECT_EQ(1u, browser.Count);
  EXPECT_EQ(nullptr, browser.Site);
  EXPECT_EQ(nullptr, site->GetBrowser());
  browser.Calls.clear();
  // With no browser left, placement and activation reach nothing.
  site->SetPlacement(0, 0, 10, 10);
  EXPECT_FALSE(site->Activate(true));
  EXPECT_TRUE(browser.Calls.empty());
  EXPECT_EQ(0u, site->Release()) << "the count started at one, so the creator's release frees it";
}

TEST_F(HtmlSiteTest, StepsWhoseInterfaceIsMissingAreLeftOut)
{
  struct Case {
    const char* name;
    unsigned answers;
    std::vector<std::string> created;    // calls while created, placed and activated
    std::vector<std::string> destroyed;
  };
  // With no IOleObject, the site skips SetClientSite, InitNew and every verb even though
  // IPersistStreamInit is answered. With no IOleInPlaceObject, SetObjectRects and both
  // deactivations are dropped.
  const Case cases[] = {
      {"no IOleObject", kFakeAll & ~kFakeOleObject, {"SetObjectRects 0 0 5 5"}, {"UIDeactivate", "InPlaceDeactivate"}},
      {"no IPersistStreamInit", kFakeAll & ~kFakePersist,
       {"SetClientSite", "SetObjectRects 0 0 5 5", "DoVerb -5", "DoVerb -1", "DoVerb -4"},
       {"Close", "SetClientSite null", "UIDeactivate", "InPlaceDeactivate"}},
      {"no IOleInPlaceObject", kFakeAll & ~kFakeInPlaceObject,
       {"SetClientSite", "InitNew", "DoVerb -5", "DoVerb -1", "DoVerb -4"}, {"Close", "SetClientSite null"}},
      {"nothing but IUnknown", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's browser is shared by all cases, so its calls are cleared and its flags set
    // afresh each time.
    browser.Calls.clear();
    browser.Answers = c.answers;
    HtmlSite* site = new HtmlSite;
    site->SetHostWindow(host);
    // Creation still succeeds when nothing but IUnknown is answered, since the fake always answers
    // IUnknown.
    EXPECT_TRUE(site->CreateBrowser(kFakeClassId));
    site->SetPlacement(0, 0, 5, 5);
    site->Activate(true);
    site->ActivateUi(true);
    EXPECT_EQ(c.created, browser.Calls);
    browser.Calls.clear();
    site->DestroyBrowser();
    EXPECT_EQ(c.destroyed, browser.Calls);
    // Each case leaves only the test's reference, so the site gives back every reference it took,
    // whatever was refused.
    EXPECT_EQ(1u, browser.Count);
    EXPECT_EQ(0u, site->Release());
  }
}

TEST_F(HtmlSiteTest, WithoutABrowserEveryStepDoesNothing)
{
  // The first two names reach no registered class, so nothing is created.
  const wchar_t* progIds[] = {L"Zef.NoSuchBrowser", L"{00000000-0000-0000-0000-00000000ABCD}", L""};
  for (const wchar_t* progId : progIds) {
    HtmlSite* site = new HtmlSite;
    site->SetHostWindow(host);
    EXPECT_FALSE(site->CreateBrowser(progId));
    EXPECT_EQ(nullptr, site->GetBrowser());
    EXPECT_FALSE(site->Activate(true));
    EXPECT_FALSE(site->ActivateUi(true));
    site->SetPlacement(0, 0, 10, 10);
    site->DestroyBrowser();
    EXPECT_EQ(0u, site->Release());
  }
  // The factory refuses here, so CreateBrowser fails even though the class is registered, and no
  // call reaches the fake.
  browserClass.Fails = true;
  HtmlSite* site = new HtmlSite;
  EXPECT_FALSE(site->CreateBrowser(kFakeClassId));
  EXPECT_EQ(0u, site->Release());
  EXPECT_TRUE(browser.Calls.empty());
}

}  // namespace
