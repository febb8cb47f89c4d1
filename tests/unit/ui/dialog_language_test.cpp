/*
 * Checks that ApplyDialogLanguage, called from a dialog procedure on every message, translates a
 * dialog's caption and control texts from gLanguageBlock, scales the dialog by a percentage line
 * and mirrors it when the block asks for right-to-left. Each test loads a block through UseBlock,
 * opens a hidden dialog from a resource template or from bytes built by Statics, and takes a
 * snapshot with View. Plain opens the same template while SaveBlock keeps the block aside, which
 * gives an untranslated layout to compare with. PlacementOf measures controls from the client
 * area's leading edge, so plain, scaled and mirrored layouts compare by the same numbers.
 */
#include "ui/dialogs/dialog_language.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support/block_builder.h"
#include "ui/language_block.h"

namespace {

using namespace block_builder;

// Template name handed to ApplyDialogLanguage. Dialogs are created with a zero parameter, so the
// name reaches the procedure only through this global, which OpenDialog sets before creation.
const char* gOpenedTemplate = "";

INT_PTR CALLBACK TestDialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
  // Called for every message, not only WM_INITDIALOG, so ApplyDialogLanguage itself picks the
  // messages it acts on.
  ApplyDialogLanguage(window, message, gOpenedTemplate);
  // TRUE on WM_INITDIALOG lets the dialog manager set the default focus; every other message is
  // reported as unhandled, so default processing runs.
  return message == WM_INITDIALOG;
}

// A dialog, opened hidden and closed at the end of the scope.
class OpenDialog {
public:
  explicit OpenDialog(const char* templateName)
  {
    // Must be set before CreateDialogParamA, because WM_INITDIALOG is delivered during that call.
    gOpenedTemplate = templateName;
    Window = CreateDialogParamA(GetModuleHandleA(nullptr), templateName, nullptr, TestDialogProc, 0);
  }

  OpenDialog(const char* templateName, const std::vector<BYTE>& dialogTemplate)
  {
    gOpenedTemplate = templateName;
    // The bytes are read as a DLGTEMPLATE laid out by Statics; the vector has to stay alive for
    // the whole call.
    Window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                        reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
                                        TestDialogProc, 0);
  }

  ~OpenDialog()
  {
    // Creation can fail, and tests assert on a null Window, so destruction is skipped in that
    // case.
    if (Window)
      DestroyWindow(Window);
  }

  HWND Window;
};

// One child as it stands after creation, so translation, scaling and mirroring all show in it.
struct ControlView {
  std::string Text;
  RECT Screen;
  LONG ExStyle;
};

struct DialogView {
  std::string Caption;
  RECT Screen;
  RECT Client;
  POINT ClientOrigin;  // screen position of the client area's left (or, mirrored, right) edge
  LONG ExStyle;
  std::map<int, ControlView> Controls;  // by id
};

// Reads at most 1023 bytes plus the terminator, so longer texts come back cut; the long-text test
// uses its own reader for that reason.
std::string TextOf(HWND window)
{
  char text[1024];
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

DialogView View(HWND window)
{
  DialogView view;
  view.Caption = TextOf(window);
  GetWindowRect(window, &view.Screen);
  GetClientRect(window, &view.Client);
  view.ExStyle = GetWindowLongA(window, GWL_EXSTYLE);
  RECT client = view.Client;
  // Passing two points maps both corners of the client rectangle to the screen in one call.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  bool mirrored = (view.ExStyle & WS_EX_LAYOUTRTL) != 0;
  // Mapping from a mirrored window swaps the edges; the smaller one is the screen's left.
  view.ClientOrigin = {mirrored ? (client.left > client.right ? client.left : client.right)
                                : (client.left < client.right ? client.left : client.right),
                       client.top};
  // Walks the direct children in z-order. The map is keyed by control id, so of two children
  // sharing an id only the last one is kept.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    ControlView control;
    control.Text = TextOf(child);
    GetWindowRect(child, &control.Screen);
    control.ExStyle = GetWindowLongA(child, GWL_EXSTYLE);
    view.Controls[GetDlgCtrlID(child)] = control;
  }
  return view;
}

// A control's place in its dialog's client area, read the way the dialog lays it out: from the
// left edge, or from the right edge when mirrored.
struct Placement {
  LONG X;
  LONG Y;
  LONG Width;
  LONG Height;
};

// at() throws for an id the dialog lacks, which fails the test instead of reading a default.
Placement PlacementOf(const DialogView& dialog, int id)
{
  const RECT& r = dialog.Controls.at(id).Screen;
  bool mirrored = (dialog.ExStyle & WS_EX_LAYOUTRTL) != 0;
  // Worked example: in a mirrored dialog with ClientOrigin.x 500, a control whose screen right
  // edge is 480 gets X 20, the same as an unmirrored control whose left edge lies 20 past the
  // origin.
  LONG x = mirrored ? dialog.ClientOrigin.x - r.right : r.left - dialog.ClientOrigin.x;
  return {x, r.top - dialog.ClientOrigin.y, r.right - r.left, r.bottom - r.top};
}

// TESTDLG's controls checked by every layout test: five numbered ids and the two buttons.
const std::vector<int> kTestControls = {101, 102, 103, 104, 105, IDOK, IDCANCEL};

class DialogLanguageTest : public testing::Test {
protected:
  // Every test starts with an empty block, with the direction read from it, so RightToLeft is 0.
  void SetUp() override { UseBlock({}); }

  void TearDown() override
  {
    gLanguageBlock.Clear();
    // RightToLeft is reset explicitly next to Clear, so no later test inherits a mirrored
    // direction.
    gLanguageBlock.RightToLeft = 0;
  }

  // Loads gLanguageBlock as the program would: the block, then the direction.
  static void UseBlock(const std::vector<std::string>& lines)
  {
    gLanguageBlock.Clear();
    if (!lines.empty()) {
      // The block is passed with one NUL byte after its content. An ASSERT inside a helper only
      // returns from the helper, so the test goes on even after a failed load.
      ASSERT_TRUE(LoadFromMemory(gLanguageBlock, Block(lines) + std::string(1, '\0')));
    }
    // The direction is read after the block is in place. With no lines it is read from an empty
    // block and gives 0, as DirectionComesFromTheBlockExactly checks.
    gLanguageBlock.ReadDirection();
  }

  static DialogView Plain(const char* name)
  {
    // The block stays hidden until this function returns. The snapshot is taken while both the
    // dialog and the saved block are still alive.
    DialogLanguageTest::SaveBlock saved;
    OpenDialog dialog(name);
    return View(dialog.Window);
  }

  // Keeps gLanguageBlock aside while a plain dialog is opened for comparison.
  struct SaveBlock {
    // Takes the text pointer and length out and zeroes them rather than copying the text. The
    // destructor puts back the same pointer, so gLanguageBlock must not be cleared or reloaded
    // while one of these is alive.
    SaveBlock() : Text(gLanguageBlock.Text), Length(gLanguageBlock.Length), RightToLeft(gLanguageBlock.RightToLeft)
    {
      gLanguageBlock.Text = nullptr;
      gLanguageBlock.Length = 0;
      gLanguageBlock.RightToLeft = 0;
    }
    ~SaveBlock()
    {
      gLanguageBlock.Text = Text;
      gLanguageBlock.Length = Length;
      gLanguageBlock.RightToLeft = RightToLeft;
    }
    char* Text;
    uint32_t Length;
    uint8_t RightToLeft;
  };
};

// Passes '$' and the dialog name to Line. Tests use the same form with an empty text for a
// dialog's scale, and with dialog and text both LTR for the direction.
std::string DialogLine(const char* name, const std::string& text, const std::string& value)
{
  return Line(text, value, '$', name);
}

// Baseline: with no block loaded, texts and styles come straight from TESTDLG and nothing is
// mirrored.
TEST_F(DialogLanguageTest, WithoutBlockDialogOpensAsItsTemplate)
{
  OpenDialog dialog("TESTDLG");
  ASSERT_NE(nullptr, dialog.Window);
  DialogView view = View(dialog.Window);
  EXPECT_EQ("Setup", view.Caption);
  EXPECT_EQ("&Destination folder", view.Controls.at(101).Text);
  EXPECT_EQ("&Install", view.Controls.at(IDOK).Text);
  EXPECT_EQ(0, view.ExStyle & WS_EX_LAYOUTRTL);
  EXPECT_EQ(0, view.Controls.at(IDOK).ExStyle & WS_EX_LAYOUTRTL);
}

TEST_F(DialogLanguageTest, CaptionAndControlTextsAreTranslatedInTheirDialogOnly)
{
  // The edit 102 and the static 104 are empty in the template. The empty-text line must not fill
  // them, and Cancel has lines only under LICENSEDLG and in the string table, so IDCANCEL keeps
  // its text.
  UseBlock({DialogLine("TESTDLG", "Setup", "Installation"),
            DialogLine("TESTDLG", "&Destination folder", "&Zielordner"),
            DialogLine("TESTDLG", "&Browse...", "&Durchsuchen..."),
            DialogLine("TESTDLG", "Keep &old files", "&Alte Dateien behalten"),
            DialogLine("TESTDLG", "&Install", "&Installieren"),
            // The same text for another dialog, and as a string-table text.
            DialogLine("LICENSEDLG", "Cancel", "Ablehnen"), Line("Cancel", "Abbruch"),
            // The empty text of this dialog: the empty static and the edit stay empty.
            DialogLine("TESTDLG", "", "leer")});
  OpenDialog dialog("TESTDLG");
  DialogView view = View(dialog.Window);
  EXPECT_EQ("Installation", view.Caption);
  EXPECT_EQ("&Zielordner", view.Controls.at(101).Text);
  EXPECT_EQ("", view.Controls.at(102).Text);
  EXPECT_EQ("&Durchsuchen...", view.Controls.at(103).Text);
  EXPECT_EQ("", view.Controls.at(104).Text);
  EXPECT_EQ("&Alte Dateien behalten", view.Controls.at(105).Text);
  EXPECT_EQ("&Installieren", view.Controls.at(IDOK).Text);
  EXPECT_EQ("Cancel", view.Controls.at(IDCANCEL).Text);

  // An empty caption is looked up like any other text.
  UseBlock({DialogLine("UNTITLEDDLG", "", "Ohne Titel")});
  // Opened while the first dialog is still alive; gOpenedTemplate now names UNTITLEDDLG.
  OpenDialog untitled("UNTITLEDDLG");
  EXPECT_EQ("Ohne Titel", TextOf(untitled.Window));
}

TEST_F(DialogLanguageTest, ScaledDialogPlacesEveryControlByItsPercentages)
{
  // The plain layout is taken with the block set aside, then the same template is opened at 150%
  // width and 120% height.
  DialogView plain = Plain("TESTDLG");
  UseBlock({DialogLine("TESTDLG", "", "150*120")});
  OpenDialog dialog("TESTDLG");
  DialogView scaled = View(dialog.Window);

  EXPECT_EQ(plain.Screen.left, scaled.Screen.left);
  EXPECT_EQ(plain.Screen.top, scaled.Screen.top);
  // The frame is measured one pixel wider than it is, and the client area gains that pixel.
  EXPECT_EQ(plain.Client.right * 150 / 100 + 1, scaled.Client.right);
  // Worked example: a plain client height of 100 becomes 100*120/100+1 = 121.
  EXPECT_EQ(plain.Client.bottom * 120 / 100 + 1, scaled.Client.bottom);
  EXPECT_EQ("Setup", scaled.Caption);
  // Each control is taken one pixel higher and one pixel taller and wider before it is scaled.
  for (int id : kTestControls) {
    Placement before = PlacementOf(plain, id);
    Placement after = PlacementOf(scaled, id);
    EXPECT_EQ(before.X * 150 / 100, after.X) << id;
    // Integer division truncates: a control at Y 11 lands at (11-1)*120/100 = 12, and a height of
    // 13 becomes (13+1)*120/100 = 16.
    EXPECT_EQ((before.Y - 1) * 120 / 100, after.Y) << id;
    EXPECT_EQ((before.Width + 1) * 150 / 100, after.Width) << id;
    EXPECT_EQ((before.Height + 1) * 120 / 100, after.Height) << id;
  }
}

TEST_F(DialogLanguageTest, ScalesThatResizeNothing)
{
  DialogView plain = Plain("TESTDLG");
  // Each of these scales must leave the layout as it was: equal factors, one number, a zero
  // factor, no numbers, and a width factor of 9999. The valid scale under OTHERDLG checks that
  // another dialog's line is never applied here.
  for (const char* scale : {"100*100", "150", "0*120", "150*0", "*", "9999*120"}) {
    UseBlock({DialogLine("TESTDLG", "", scale), DialogLine("OTHERDLG", "", "150*120")});
    OpenDialog dialog("TESTDLG");
    DialogView view = View(dialog.Window);
    EXPECT_TRUE(EqualRect(&plain.Screen, &view.Screen)) << scale;
    for (int id : kTestControls)
      EXPECT_TRUE(EqualRect(&plain.Controls.at(id).Screen, &view.Controls.at(id).Screen)) << scale << " " << id;
  }
}

TEST_F(DialogLanguageTest, DirectionComesFromTheBlockExactly)
{
  // Only the exact value RTL turns mirroring on; lower case, a trailing space, LTR and an empty
  // value all give 0.
  const std::vector<std::pair<std::string, uint8_t>> rows = {
      {"RTL", 1}, {"rtl", 0}, {"RTL ", 0}, {"LTR", 0}, {"", 0},
  };
  for (const auto& row : rows) {
    UseBlock({DialogLine("LTR", "LTR", row.first)});
    EXPECT_EQ(row.second, gLanguageBlock.RightToLeft) << row.first;
  }
  // Only the direction's own key counts.
  UseBlock({DialogLine("STARTDLG", "LTR", "RTL"), Line("LTR", "RTL")});
  // The same text and value under another dialog, or as a string-table line, leave the direction
  // at 0.
  EXPECT_EQ(0, gLanguageBlock.RightToLeft);
  // An empty block skips loading altogether and still reads 0.
  UseBlock({});
  EXPECT_EQ(0, gLanguageBlock.RightToLeft);
}

TEST_F(DialogLanguageTest, RightToLeftMirrorsTheDialogAndEveryControl)
{
  DialogView plain = Plain("TESTDLG");
  // The direction line on its own mirrors TESTDLG; no scale line is present, so sizes stay as they
  // were.
  UseBlock({DialogLine("LTR", "LTR", "RTL")});
  OpenDialog dialog("TESTDLG");
  DialogView mirrored = View(dialog.Window);
  EXPECT_NE(0, mirrored.ExStyle & WS_EX_LAYOUTRTL);
  for (int id : kTestControls) {
    EXPECT_NE(0, mirrored.Controls.at(id).ExStyle & WS_EX_LAYOUTRTL) << id;
    // Each control keeps its distance from the leading edge, which is now the right one.
    Placement before = PlacementOf(plain, id);
    Placement after = PlacementOf(mirrored, id);
    // Placements are read from the leading edge, so an equal X in both layouts means the control
    // now sits at the mirrored position on screen.
    EXPECT_EQ(before.X, after.X) << id;
    EXPECT_EQ(before.Y, after.Y) << id;
    EXPECT_EQ(before.Width, after.Width) << id;
  }
  const RECT& browse = mirrored.Controls.at(103).Screen;
  const RECT& folder = mirrored.Controls.at(101).Screen;
  // Raw screen rectangles confirm the flip: the Browse button 103 now ends to the left of where
  // label 101 begins.
  EXPECT_LT(browse.right, folder.left) << "Browse stands left of the label";
}

TEST_F(DialogLanguageTest, MirroredAndScaledDialogKeepsItsControlsInPlace)
{
  DialogView plain = Plain("TESTDLG");
  UseBlock({DialogLine("LTR", "LTR", "RTL"), DialogLine("TESTDLG", "", "150*120"),
            DialogLine("TESTDLG", "&Install", "&Installer")});
  OpenDialog dialog("TESTDLG");
  DialogView view = View(dialog.Window);
  ASSERT_NE(0, view.ExStyle & WS_EX_LAYOUTRTL);
  EXPECT_EQ("&Installer", view.Controls.at(IDOK).Text);
  // Mirroring and scaling combine. Offsets from the leading edge scale exactly as in the
  // unmirrored test, and the Install translation is applied as well.
  EXPECT_EQ(plain.Client.right * 150 / 100 + 1, view.Client.right);
  for (int id : kTestControls) {
    Placement before = PlacementOf(plain, id);
    Placement after = PlacementOf(view, id);
    EXPECT_EQ(before.X * 150 / 100, after.X) << id;
    EXPECT_EQ((before.Y - 1) * 120 / 100, after.Y) << id;
    EXPECT_EQ((before.Width + 1) * 150 / 100, after.Width) << id;
  }
}

// An in-memory template captioned caption, with a static control for each text in a column, ids
// from 1000.
std::vector<BYTE> Statics(const std::wstring& caption, const std::vector<std::wstring>& texts)
{
  std::vector<BYTE> bytes;
  // Pads with zeros up to a multiple of to. Each item template must start on a DWORD boundary,
  // hence align(4) before every control.
  auto align = [&](size_t to) {
    while (bytes.size() % to)
      bytes.push_back(0);
  };
  auto word = [&](WORD w) {
    bytes.push_back(static_cast<BYTE>(w));
    bytes.push_back(static_cast<BYTE>(w >> 8));
  };
  auto dword = [&](DWORD d) {
    word(static_cast<WORD>(d));
    word(static_cast<WORD>(d >> 16));
  };
  // Header fields in little-endian order: style, extended style 0, item count, then x, y, cx and
  // cy in dialog units.
  dword(DS_MODALFRAME | WS_POPUP | WS_CAPTION);
  dword(0);
  word(static_cast<WORD>(texts.size()));
  for (WORD v : {10, 10, 400, 300})
    word(v);
  word(0);  // no menu
  word(0);  // the dialog class
  // The caption is written as UTF-16 units and ended by a zero word. The style has no DS_SETFONT,
  // so no font fields follow.
  for (wchar_t c : caption)
    word(c);
  word(0);
  for (size_t i = 0; i < texts.size(); ++i) {
    align(4);
    dword(WS_CHILD | WS_VISIBLE | SS_LEFT);
    dword(0);
    // Controls are laid out in columns of 40 at x = 5 + (i/40)*30 and y = 5 + (i%40)*7, each 20 by
    // 6 units; for example i = 41 goes to x 35, y 12.
    for (size_t v : {5 + (i / 40) * 30, 5 + (i % 40) * 7, size_t{20}, size_t{6}})
      word(static_cast<WORD>(v));
    // Id 1000+i, followed by 0xFFFF and a class atom in place of a class-name string.
    word(static_cast<WORD>(1000 + i));
    word(0xFFFF);
    word(0x0082);  // static
    for (wchar_t c : texts[i])
      word(c);
    word(0);
    word(0);  // no creation data
  }
  return bytes;
}

std::vector<BYTE> ManyStatics(int count) { return Statics(L"M", std::vector<std::wstring>(count, L"x")); }

TEST_F(DialogLanguageTest, OnlyTheFirstFiveHundredTwelveControlsAreTouched)
{
  // 520 controls, eight more than the 512 this test expects to be translated and scaled.
  const int count = 520;
  std::vector<BYTE> manyTemplate = ManyStatics(count);
  DialogView plain;
  {
    // In its own scope, so the plain dialog is destroyed and the block restored before the
    // translated dialog opens.
    SaveBlock saved;
    OpenDialog dialog("MANYDLG", manyTemplate);
    ASSERT_NE(nullptr, dialog.Window);
    plain = View(dialog.Window);
  }
  UseBlock({DialogLine("MANYDLG", "x", "y"), DialogLine("MANYDLG", "", "200*100")});
  OpenDialog dialog("MANYDLG", manyTemplate);
  DialogView view = View(dialog.Window);
  ASSERT_EQ(static_cast<size_t>(count), view.Controls.size());
  for (int i = 0; i < count; ++i) {
    int id = 1000 + i;
    bool touched = i < 512;
    EXPECT_EQ(touched ? "y" : "x", view.Controls.at(id).Text) << id;
    LONG width = view.Controls.at(id).Screen.right - view.Controls.at(id).Screen.left;
    LONG plainWidth = plain.Controls.at(id).Screen.right - plain.Controls.at(id).Screen.left;
    // Under 200*100 the width doubles after the one-pixel widening: a plain width of 13 becomes
    // (13+1)*2 = 28. From index 512 on, both text and width stay plain.
    EXPECT_EQ(touched ? (plainWidth + 1) * 2 : plainWidth, width) << id;
  }
}

// A text is read whole to find its translation, and written back only when it has one: a text of
// more than 1023 bytes is neither cut nor missed. A translation keeps 1023 bytes.
TEST_F(DialogLanguageTest, TextsAreReadWholeAndKeptWithoutATranslation)
{
  // The caption has 2000 bytes and the statics 3000 and 3001, all beyond TextOf's 1023-byte
  // buffer. The two statics differ only in their last byte, so a lookup on cut text could not tell
  // them apart.
  const std::string caption(2000, 'c');
  const std::string longText(3000, 'a');
  const std::string otherLongText = longText + "!";
  const std::string translatedLong(1500, 'b');
  // Each byte becomes one UTF-16 unit, which matches for the ASCII texts used here.
  auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  const std::vector<BYTE> dialogTemplate = Statics(wide(caption), {wide(longText), wide(otherLongText), L"x"});
  struct Row {
    const char* label;
    std::vector<std::string> lines;
    std::string caption;
    std::vector<std::string> texts;  // the statics, ids from 1000
  };
  const Row rows[] = {
      {"no block", {}, caption, {longText, otherLongText, "x"}},
      {"a block for other texts", {DialogLine("WIDEDLG", "y", "z")}, caption, {longText, otherLongText, "x"}},
      {"the long texts translated",
       {DialogLine("WIDEDLG", caption, "Setup"), DialogLine("WIDEDLG", longText, "short"),
        DialogLine("WIDEDLG", otherLongText, translatedLong), DialogLine("WIDEDLG", "x", "y")},
       "Setup",
       {"short", translatedLong.substr(0, 1023), "y"}},
  };
  auto textOf = [](HWND window) {
    // Sized from GetWindowTextLengthA plus one for the terminator, then shrunk to the count
    // actually copied, so a text of any length comes back whole.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
    return text;
  };
  for (const Row& row : rows) {
    UseBlock(row.lines);
    // Each row opens a fresh dialog from the same template; the previous one is destroyed at the
    // end of its iteration.
    OpenDialog dialog("WIDEDLG", dialogTemplate);
    ASSERT_NE(nullptr, dialog.Window) << row.label;
    EXPECT_EQ(row.caption, textOf(dialog.Window)) << row.label;
    for (size_t i = 0; i < row.texts.size(); ++i)
      EXPECT_EQ(row.texts[i], textOf(GetDlgItem(dialog.Window, 1000 + static_cast<int>(i)))) << row.label << " " << i;
  }
}

}  // namespace
