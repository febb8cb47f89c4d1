// The text view over a dialog control: with a browser that delivers its document (the fake, in
// place of "Shell.Explorer"), with one that does not or cannot, with Wine's own browser, and when
// no browser may be tried at all.
#include "htmlview/html_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/charset.h"
#include "fs/disk_file.h"
#include "htmlview/html_document.h"
#include "htmlview/html_site.h"
#include "unit/htmlview/fake_browser.h"
#include "unit/htmlview/test_dialog.h"

namespace {

// In the document the two spaces become a space and a no-break entity, and the two line breaks
// become one br tag; in the plain-text fallback the spaces collapse to one and the blank line to a
// single break, as kShownText shows.
const char kText[] = "Welcome  to\r\n\r\nZef";
const char kShownText[] = "Welcome to\r\nZef";
const std::string kDocument =
    "\xEF\xBB\xBF<style>body{font-family:\"Arial\";font-size:12;}</style><html><head><meta http-equiv=\"content-type\" "
    "content=\"text/html; charset=utf-8\"></head>Welcome &nbsp;to<br>Zef</html>";

// Each test that waits in vain ends after this many milliseconds instead of the 10000 that
// TearDown puts back, so the fallback tests stay short.
constexpr DWORD kShortWait = 300;

// The last four calls the fake browser records when a viewer is torn down, in this order; several
// tests compare the tail of the call list against it.
const std::vector<std::string> kDestroyCalls = {"Close", "SetClientSite null", "UIDeactivate", "InPlaceDeactivate"};

std::vector<std::string> Tail(const std::vector<std::string>& calls, size_t count)
{
  // The min keeps the start iterator inside the vector: asked for 4 calls when only 2 were
  // recorded, it returns both instead of reaching before begin().
  return std::vector<std::string>(calls.end() - static_cast<std::ptrdiff_t>(std::min(count, calls.size())),
                                  calls.end());
}

class HtmlViewTest : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // OLE is started once for the whole suite, because the view creates and activates a COM object
    // in place.
    OleInitialize(nullptr);
    gLeadBytes.Fill();
  }
  static void TearDownTestSuite() { OleUninitialize(); }

  void SetUp() override
  {
    gHtmlDocumentWait = kShortWait;
    ASSERT_TRUE(dialog.Window);
    // The class id is looked up from the ProgID, and the fake's class factory is registered under
    // it, so the view's creation of "Shell.Explorer" yields the fake browser.
    ASSERT_EQ(S_OK, CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &explorer));
    ASSERT_TRUE(browserClass.Register(explorer));
  }

  void TearDown() override
  {
    // The wait and the cached OS version are put back after each test, so a case that sets the
    // platform or major version does not leak into the next test.
    gHtmlDocumentWait = 10000;
    gOsVersionCache = OsVersionCache{};
  }

  // The text was given up on: plain text in the control, nothing left of the browser.
  void ExpectFallback(const HtmlView& view)
  {
    EXPECT_FALSE(view.DocumentLoaded);
    EXPECT_EQ(nullptr, view.ViewerWindow);
    EXPECT_TRUE(dialog.Viewers().empty());
    EXPECT_TRUE(TestDialog::Shown(dialog.Control));
    EXPECT_EQ(kShownText, dialog.ControlText());
    EXPECT_EQ(nullptr, view.Site);
    EXPECT_EQ(nullptr, view.Browser);
    EXPECT_EQ(1u, browser.Count) << "every reference to the browser was given back";
  }

  FakeBrowser browser;
  FakeBrowserClass browserClass{&browser};
  TestDialog dialog;
  CLSID explorer = {};
};

TEST_F(HtmlViewTest, DeliveredDocumentIsShownOverTheControl)
{
  HtmlView view;
  // What the view looks like while the browser is at work on its document.
  HWND viewer = nullptr;
  RECT viewerRect = {};
  bool controlVisible = true;
  // The callback runs inside Show while the browser is asked for its document, so it records the
  // viewer and the control as they stand mid-load.
  browser.OnDocumentRequest = [&] {
    std::vector<HWND> viewers = dialog.Viewers();
    ASSERT_EQ(1u, viewers.size());
    viewer = viewers[0];
    viewerRect = dialog.RectInDialog(viewer);
    controlVisible = TestDialog::Shown(dialog.Control);
  };
  view.Show(nullptr, dialog.Control, kText);

  ASSERT_TRUE(view.DocumentLoaded);
  ASSERT_NE(nullptr, viewer);
  EXPECT_EQ(viewer, view.ViewerWindow);
  EXPECT_TRUE(TestDialog::Shown(viewer));
  EXPECT_FALSE(controlVisible);
  EXPECT_FALSE(TestDialog::Shown(dialog.Control));
  EXPECT_EQ("text before", dialog.ControlText());
  RECT control = dialog.ControlRect();
  EXPECT_EQ(RectText({control.left + 1, control.top, control.right - 1, control.bottom}), RectText(viewerRect))
      << "one pixel in from the control's left and right edges";
  // These are the class styles the viewer window is registered with. Its user data points back at
  // the view, and it is a child of the dialog, not a popup.
  EXPECT_EQ(static_cast<LONG_PTR>(CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS), GetClassLongPtrA(viewer, GCL_STYLE));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&view), GetWindowLongPtrA(viewer, GWLP_USERDATA));
  EXPECT_EQ(WS_CHILD, GetWindowLongA(viewer, GWL_STYLE) & (WS_CHILD | WS_POPUP));

  // Created, handed the site, activated, shown, loaded; then placed by the window's size.
  const std::vector<std::string> start = {"SetClientSite", "InitNew", "DoVerb -5", "DoVerb -1", "DoVerb -4",
                                          "put_Offline true", "Navigate about:blank", "document InitNew",
                                          "document Load"};
  // Only the opening calls are fixed. The negative DoVerb numbers are the standard OLE verbs:
  // in-place activate (-5), show (-1), UI activate (-4). Placement calls follow, and the last is
  // always SetObjectRects.
  ASSERT_GE(browser.Calls.size(), start.size());
  EXPECT_EQ(start, std::vector<std::string>(browser.Calls.begin(), browser.Calls.begin() + start.size()));
  RECT client;
  GetClientRect(viewer, &client);
  EXPECT_EQ("SetObjectRects " + RectText(client), browser.Calls.back());
  EXPECT_EQ(viewer, browser.VerbWindow);

  // While activated in place the browser found the viewer window and its frame in the site.
  ASSERT_TRUE(browser.InPlace.Asked);
  EXPECT_EQ(S_OK, browser.InPlace.QuerySite);
  EXPECT_EQ(S_OK, browser.InPlace.CanActivate);
  EXPECT_EQ(S_OK, browser.InPlace.WindowResult);
  EXPECT_EQ(viewer, browser.InPlace.Window);
  EXPECT_EQ(S_OK, browser.InPlace.ContextResult);
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(view.Site), browser.InPlace.Frame);
  EXPECT_EQ(viewer, browser.InPlace.FrameInfo.hwndFrame);

  // The document: UTF-8 behind its mark, in a stream as large as its buffer, zeros behind it.
  const std::string& loaded = browser.Document.Loaded;
  // The stream holds the whole buffer for the 19-character text, not just the document, so
  // everything after the document must be zero bytes.
  ASSERT_EQ(HtmlBufferSize(sizeof kText - 1), loaded.size());
  EXPECT_EQ(kDocument, std::string(loaded.c_str()));
  EXPECT_EQ(std::string(loaded.size() - kDocument.size(), '\0'), loaded.substr(kDocument.size()));
  EXPECT_EQ(0u, browser.Document.Count) << "the document was released";

  // A new size reaches the browser as its rectangles.
  SetWindowPos(viewer, nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(viewer, &client);
  EXPECT_EQ("SetObjectRects " + RectText(client), browser.Calls.back());

  view.DestroyViewer();
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_EQ(nullptr, view.ViewerWindow);
  EXPECT_FALSE(TestDialog::Shown(dialog.Control)) << "the control stays hidden until its owner shows it";
  EXPECT_EQ(kDestroyCalls, Tail(browser.Calls, 4));
  EXPECT_EQ(nullptr, browser.Site);
  EXPECT_EQ(1u, browser.Count);

  // A second DestroyViewer records no calls, which shows that tearing down is guarded by the
  // window handle.
  size_t calls = browser.Calls.size();
  view.DestroyViewer();
  EXPECT_EQ(calls, browser.Calls.size()) << "a view without a window has nothing to destroy";
}

TEST_F(HtmlViewTest, SecondTextReplacesTheFirstViewer)
{
  HtmlView view;
  view.Show(nullptr, dialog.Control, "first");
  HWND first = view.ViewerWindow;
  ASSERT_TRUE(view.DocumentLoaded);
  std::vector<HWND> during;
  browser.OnDocumentRequest = [&] { during = dialog.Viewers(); };
  // The request count is reset so that the second Show's requests are counted on their own.
  browser.DocumentRequests = 0;
  view.Show(nullptr, dialog.Control, kText);

  EXPECT_FALSE(IsWindow(first));
  ASSERT_EQ(1u, during.size()) << "the first viewer was gone before the second was loaded";
  EXPECT_EQ(std::vector<HWND>{view.ViewerWindow}, dialog.Viewers());
  // Each Show creates a browser object of its own; the first is not reused.
  EXPECT_EQ(2, browserClass.Created);
  EXPECT_EQ(kDocument, std::string(browser.Document.Loaded.c_str()));
  view.DestroyViewer();
  EXPECT_EQ(1u, browser.Count);
}

TEST_F(HtmlViewTest, DocumentThatComesLateIsWaitedFor)
{
  HtmlView view;
  // The fake answers only after repeated requests, so the view must keep asking within a wait long
  // enough for it. Exactly five requests shows that it stops as soon as the document arrives.
  gHtmlDocumentWait = 5000;
  browser.DocumentAfter = 5;
  view.Show(nullptr, dialog.Control, kText);
  EXPECT_TRUE(view.DocumentLoaded);
  EXPECT_EQ(5, browser.DocumentRequests);
  view.DestroyViewer();
}

TEST_F(HtmlViewTest, DocumentThatNeverComesEndsInPlainTextAfterTheWait)
{
  HtmlView view;
  // With zero the fake never delivers a document, so the view can only give up when the wait ends.
  browser.DocumentAfter = 0;
  TestDialog::Probes = 0;
  // A message is posted before Show; a single probe afterwards shows that the view dispatches
  // window messages while it waits.
  PostMessageA(dialog.Window, WM_APP, 0, 0);
  DWORD start = GetTickCount();
  view.Show(nullptr, dialog.Control, kText);
  DWORD elapsed = GetTickCount() - start;

  EXPECT_GE(elapsed, kShortWait);
  EXPECT_GT(browser.DocumentRequests, 1);
  EXPECT_EQ(1, TestDialog::Probes) << "window messages are dispatched during the wait";
  ExpectFallback(view);
  EXPECT_EQ(kDestroyCalls, Tail(browser.Calls, 4));
}

TEST_F(HtmlViewTest, RefusedOrFailedLoadEndsInPlainText)
{
  struct Case {
    const char* name;
    unsigned browserAnswers;
    bool documentPersists;
    HRESULT initNew;
    HRESULT load;
    bool navigated;
  };
  // Each case breaks one step of the load. Only a browser without IWebBrowser2 never reaches the
  // navigation to about:blank.
  const Case cases[] = {
      {"document refuses its stream interface", kFakeAll, false, S_OK, S_OK, true},
      {"document fails InitNew", kFakeAll, true, E_FAIL, S_OK, true},
      {"document fails Load", kFakeAll, true, S_OK, E_FAIL, true},
      {"browser without IWebBrowser2", kFakeAll & ~kFakeWebBrowser, true, S_OK, S_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call list is cleared per case, so the navigation check sees only this case's calls.
    browser.Calls.clear();
    browser.Answers = c.browserAnswers;
    browser.Document.AnswersPersist = c.documentPersists;
    browser.Document.InitNewResult = c.initNew;
    browser.Document.LoadResult = c.load;
    // The control text is reset, so the fallback text has to be written again by this case's Show.
    SetWindowTextA(dialog.Control, "text before");
    HtmlView view;
    view.Show(nullptr, dialog.Control, kText);
    ExpectFallback(view);
    bool navigated = false;
    for (const std::string& call : browser.Calls)
      navigated |= call == "Navigate about:blank";
    EXPECT_EQ(c.navigated, navigated);
    EXPECT_EQ(0u, browser.Document.Count);
  }
}

TEST_F(HtmlViewTest, BrowserIsTriedOnlyWhereItCanBeHosted)
{
  struct Case {
    const char* name;
    bool htmlDisabled;
    int32_t platform;
    uint32_t major;
    bool tried;
  };
  // Platform 2 is the NT family and 1 is Windows 9x. By these rows the browser is tried only when
  // HTML is enabled and the system is either 9x or NT 5 or later.
  const Case cases[] = {
      {"HTML disabled", true, 2, 6, false},
      {"Windows NT 4", false, 2, 4, false},
      {"Windows NT 3", false, 2, 3, false},
      {"Windows 2000", false, 2, 5, true},
      {"Windows 9x", false, 1, 4, true},
      {"Windows 9x, HTML disabled", true, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gOsVersionCache.PlatformId = c.platform;
    gOsVersionCache.MajorVersion = c.major;
    browserClass.Created = 0;
    // A browser that is tried never delivers, so every row ends in the fallback and can be checked
    // the same way.
    browser.DocumentAfter = 0;
    SetWindowTextA(dialog.Control, "text before");
    HtmlView view;
    view.HtmlDisabled = c.htmlDisabled;
    view.Show(nullptr, dialog.Control, kText);
    EXPECT_EQ(c.tried ? 1 : 0, browserClass.Created);
    ExpectFallback(view);
  }
}

TEST_F(HtmlViewTest, NoBrowserObjectEndsInPlainTextAtOnce)
{
  // When the object cannot be created there is nothing to wait for: the fallback comes within the
  // short wait, and the browser sees no call at all.
  browserClass.Fails = true;
  HtmlView view;
  DWORD start = GetTickCount();
  view.Show(nullptr, dialog.Control, kText);
  EXPECT_LT(GetTickCount() - start, kShortWait);
  ExpectFallback(view);
  EXPECT_TRUE(browser.Calls.empty());
}

TEST_F(HtmlViewTest, DialogThatEndsTakesTheViewerWithIt)
{
  HtmlView view;
  view.Show(nullptr, dialog.Control, kText);
  ASSERT_TRUE(view.DocumentLoaded);
  HWND viewer = view.ViewerWindow;

  // Destroying the dialog takes its child viewer with it. The view must then drop its handle, site
  // and browser, and the browser must see the full teardown.
  DestroyWindow(dialog.Window);
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_EQ(nullptr, view.ViewerWindow) << "no handle of a destroyed window is kept";
  EXPECT_EQ(nullptr, view.Site);
  EXPECT_EQ(nullptr, view.Browser);
  EXPECT_EQ(kDestroyCalls, Tail(browser.Calls, 4));
  EXPECT_EQ(1u, browser.Count);
}

TEST_F(HtmlViewTest, BrowserThatKeepsTheSiteAfterTheViewMeetsADeadSite)
{
  // The fake holds on to its client site after the view is destroyed, so the site must still
  // answer without a window behind it.
  browser.KeepsSite = true;
  {
    HtmlView view;
    view.Show(nullptr, dialog.Control, kText);
    ASSERT_TRUE(view.DocumentLoaded);
    view.DestroyViewer();
  }
  IOleClientSite* site = browser.Site;
  ASSERT_NE(nullptr, site);
  // The browser's reference is the only one left: the view gave back every one it held.
  EXPECT_EQ(2u, site->AddRef());
  EXPECT_EQ(1u, site->Release());

  IOleInPlaceSite* inPlace = nullptr;
  ASSERT_EQ(S_OK, site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)));
  HWND window = reinterpret_cast<HWND>(1);
  // A site without a window answers S_FALSE and leaves the out value untouched, so the marker
  // value 1 must survive.
  EXPECT_EQ(S_FALSE, inPlace->GetWindow(&window));
  EXPECT_EQ(reinterpret_cast<HWND>(1), window);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position, clip;
  OLEINPLACEFRAMEINFO info = {};
  info.cb = sizeof info;
  // The window context fails and hands out no frame, so the browser cannot reach a view that no
  // longer exists.
  EXPECT_TRUE(FAILED(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info)));
  EXPECT_EQ(nullptr, frame);
  EXPECT_EQ(1u, inPlace->Release());

  // The fake's own reference is dropped by hand; its release must be the last one, returning 0.
  browser.Site = nullptr;
  EXPECT_EQ(0u, site->Release());
}

// Wine's own "Shell.Explorer" is created but never delivers a document.
TEST_F(HtmlViewTest, WineBrowserEndsInPlainTextAfterTheWait)
{
  // With the fake's registration revoked, creating the class yields whatever browser the system
  // itself registers.
  browserClass.Revoke();
  HtmlView view;
  DWORD start = GetTickCount();
  view.Show(nullptr, dialog.Control, kText);
  EXPECT_GE(GetTickCount() - start, kShortWait);
  EXPECT_FALSE(view.DocumentLoaded);
  EXPECT_EQ(nullptr, view.ViewerWindow);
  EXPECT_TRUE(dialog.Viewers().empty());
  EXPECT_TRUE(TestDialog::Shown(dialog.Control));
  EXPECT_EQ(kShownText, dialog.ControlText());

  // An HTML text loses its tags and entities.
  view.Show(nullptr, dialog.Control, "  <html><body><p>Licence &amp; terms</p>Accept?</body></html>");
  // In the fallback the leading spaces collapse to one, the tags and the entity are dropped, and
  // the paragraph end becomes a blank line, while the blank line in kText earlier was reduced to a
  // single break.
  EXPECT_EQ(" Licence terms\r\n\r\nAccept?", dialog.ControlText());
}

}  // namespace
