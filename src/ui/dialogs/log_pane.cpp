#include "ui/dialogs/log_pane.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "core/memory.h"

namespace {

bool HidesWindowMissing() { MissingHook("gLogPaneHooks.HidesWindow"); }
void FirstLineMissing() { MissingHook("gLogPaneHooks.FirstLine"); }

}  // namespace

HWND gMainWindow = nullptr;
constexpr LogPaneHooks kUninstalledLogPaneHooks = {HidesWindowMissing, FirstLineMissing};
LogPaneHooks gLogPaneHooks = kUninstalledLogPaneHooks;
bool gLogStarted = false;

namespace {

constexpr int kPaneId = 103;
constexpr int kProgressId = 104;
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

char gThousandSeparator[2];
NUMBERFMTA gNumberFormat = {0, 0, 3, const_cast<char*>("."), gThousandSeparator, 0};

void ApplyFormat(HWND pane, const CHARFORMATA& format)
{
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void MoveCaretToEnd(HWND pane) { SendMessageA(pane, EM_SETSEL, 100000000, 100000000); }

// The controls of the window that gMainWindow names, found once: under Wine every GetDlgItem asks
// the window server, and the pane and the bar are written for every entry.
HWND ControlOf(int id, HWND* cached)
{
  if (!*cached || GetParent(*cached) != gMainWindow || GetDlgCtrlID(*cached) != id)
    *cached = GetDlgItem(gMainWindow, id);
  return *cached;
}

HWND gPane = nullptr;
HWND gProgressBar = nullptr;

// Normal lines of a silent run, held while its window is hidden and written in one insertion when
// it shows (or the buffer fills): each insertion into a rich edit lays out and repaints the pane,
// which costs more than the extraction of a small file. The buffer is taken when first needed.
constexpr int kHeldLinesSize = 65536;
char* gHeldLines = nullptr;
int gHeldLength = 0;

bool HoldsLines()
{
  if (!gLogPaneHooks.HidesWindow() || (GetWindowLongA(gMainWindow, GWL_STYLE) & WS_VISIBLE))
    return false;
  if (!gHeldLines)
    gHeldLines = static_cast<char*>(MemAlloc(kHeldLinesSize));
  return gHeldLines != nullptr;
}

void WriteHeldLines(HWND pane)
{
  if (gHeldLength == 0)
    return;
  gHeldLines[gHeldLength] = 0;
  gHeldLength = 0;
  MoveCaretToEnd(pane);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(gHeldLines));
}

}  // namespace

void ShowHeldLog()
{
  if (gHeldLength == 0)
    return;
  if (HWND pane = gMainWindow ? ControlOf(kPaneId, &gPane) : nullptr)
    WriteHeldLines(pane);
  gHeldLength = 0;
}

void DiscardHeldLog()
{
  gHeldLength = 0;
  MemFree(gHeldLines);
  gHeldLines = nullptr;
}

void AppendLog(bool error, const char* text)
{
  if (!gMainWindow)
    return;
  HWND pane = ControlOf(kPaneId, &gPane);
  if (!pane)
    return;
  if (!gLogStarted) {
    gLogPaneHooks.FirstLine();
    ShowWindow(pane, SW_SHOW);
    SendMessageA(pane, EM_SETSEL, 0, -1);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    gHeldLength = 0;
    gLogStarted = true;
  }
  if (!error) {
    // After every line the insertion point is back in the normal format: a normal line and its
    // line break go in as one insertion, or join the held lines.
    char line[1100];
    int length = static_cast<int>(CopyTextCut(line, sizeof(line) - 2, text));
    CopyMemory(line + length, "\r\n", 3);
    length += 2;
    if (HoldsLines()) {
      if (gHeldLength + length >= kHeldLinesSize)
        WriteHeldLines(pane);
      CopyMemory(gHeldLines + gHeldLength, line, static_cast<size_t>(length));
      gHeldLength += length;
      return;
    }
    WriteHeldLines(pane);
    // The caret stays at the end, so each line is one insertion there and nothing above it moves.
    MoveCaretToEnd(pane);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
    return;
  }

  WriteHeldLines(pane);
  MoveCaretToEnd(pane);

  CHARFORMATA format = {};
  format.cbSize = sizeof(format);
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD | CFM_COLOR;
  format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
  format.crTextColor = kErrorColour;
  ApplyFormat(pane, format);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  MoveCaretToEnd(pane);
  format.dwEffects = (format.dwEffects & ~CFE_BOLD) | CFE_AUTOCOLOR;
  ApplyFormat(pane, format);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void SetProgressBar(uint32_t total, uint32_t done)
{
  if (HWND bar = gMainWindow ? ControlOf(kProgressId, &gProgressBar) : nullptr)
    SendMessageA(bar, PBM_SETPOS, ComputePercent(done, total), 0);
}

uint32_t ComputePercent(uint32_t done, uint32_t total)
{
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0)
    return 0;
  if (done > total)
    return 100;
  return done * 100 / total;
}

char GetThousandSeparator()
{
  char separator[100];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof(separator)) <= 0)
    return 0;
  return separator[0];
}

void FormatNumber(int64_t value, char* out)
{
  if (gThousandSeparator[0] == 0)
    gThousandSeparator[0] = GetThousandSeparator();

  // The decimal text is written here: the system's own formatting stops at 32 bits.
  char digits[24];
  int length = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    digits[length++] = '-';
  while (n)
    digits[length++] = reversed[--n];
  digits[length] = 0;

  out[0] = 0;
  // Some systems write nothing for a zero without a leading zero; the plain digits stand then.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &gNumberFormat, out, kNumberTextSize) <= 0 || !out[0])
    lstrcpynA(out, digits, kNumberTextSize);
}
