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

// As much as the locale gives (at most three characters) in any code page.
constexpr int kSeparatorSize = 100;
char gThousandSeparator[kSeparatorSize];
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

// The lines the pane may drop, oldest first, one record per insertion with the character
// positions it took: every normal line, and the error lines after the first kLogKeptLines, which
// stay (they tell how a run went wrong). Once more than kLogKeptLines +
// kDroppedLines are held, the oldest insertions go in one deletion per run of them, down to
// kLogKeptLines: a pane that grew without end took several KB of memory per line (under Wine it
// ended the process at about 90,000 lines).
constexpr int kDroppedLines = 250;
struct KeptInsertion {
  LONG Start;
  LONG End;
  int Lines;
};
// Each record holds at least one line; once they hold more than kLogKeptLines + kDroppedLines lines
// they are trimmed to kLogKeptLines records at most, so with a new one there are never more. Taken
// at the first insertion and kept for the process.
constexpr int kKeptCapacity = kLogKeptLines + kDroppedLines + 1;
KeptInsertion* gKept = nullptr;
int gKeptFirst = 0;
int gKeptCount = 0;
int gKeptLines = 0;
int gStayingErrors = 0;

KeptInsertion& KeptAt(int index) { return gKept[(gKeptFirst + index) % kKeptCapacity]; }

LONG CaretPosition(HWND pane)
{
  DWORD start = 0;
  DWORD end = 0;
  SendMessageA(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<LONG>(end);
}

void EmptyPane(HWND pane)
{
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  gKeptCount = 0;
  gKeptLines = 0;
  gStayingErrors = 0;
}

// Removes the oldest normal lines while as many as the pane keeps remain; lines that follow each
// other go in one deletion.
void DropOldLines(HWND pane)
{
  if (gKeptLines <= kLogKeptLines + kDroppedLines)
    return;
  while (gKeptCount > 0 && gKeptLines - KeptAt(0).Lines >= kLogKeptLines) {
    const LONG start = KeptAt(0).Start;
    LONG end = start;
    while (gKeptCount > 0 && KeptAt(0).Start == end && gKeptLines - KeptAt(0).Lines >= kLogKeptLines) {
      end = KeptAt(0).End;
      gKeptLines -= KeptAt(0).Lines;
      gKeptFirst = (gKeptFirst + 1) % kKeptCapacity;
      --gKeptCount;
    }
    SendMessageA(pane, EM_SETSEL, static_cast<WPARAM>(start), end);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    for (int i = 0; i < gKeptCount; ++i) {
      KeptAt(i).Start -= end - start;
      KeptAt(i).End -= end - start;
    }
  }
}

// Lists the lines just inserted from start to the caret among those the pane may drop.
void KeepInsertion(HWND pane, LONG start, int lines)
{
  if (!gKept)
    gKept = static_cast<KeptInsertion*>(MemAlloc(sizeof(KeptInsertion) * kKeptCapacity));
  // Without memory for the records the lines still show; they are just never dropped.
  if (!gKept)
    return;
  KeptAt(gKeptCount++) = {start, CaretPosition(pane), lines};
  gKeptLines += lines;
  DropOldLines(pane);
}

// Normal lines, each with its line break, go in as one insertion at the end. The insertion point
// is always back in the normal format after a line, and the caret at the end, so that nothing
// above the new text moves.
void InsertNormalLines(HWND pane, const char* text, int lines)
{
  MoveCaretToEnd(pane);
  const LONG start = CaretPosition(pane);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  KeepInsertion(pane, start, lines);
}

// Normal lines of a silent run, held while its window is hidden and written in one insertion when
// it shows or an error line comes: each insertion into a rich edit lays out the pane, and each
// deletion costs more the more it holds, so a run that ends unseen never touches the pane. Only the
// lines the pane would keep are held; older ones are dropped here, kDroppedLines at a time. The
// buffer is taken when first needed.
constexpr int kLineSize = 1100;
constexpr int kHeldLinesMax = kLogKeptLines + kDroppedLines;
struct HeldLines {
  int Lengths[kHeldLinesMax];
  char Text[kHeldLinesMax * kLineSize + 1];
};
HeldLines* gHeld = nullptr;
int gHeldLength = 0;
int gHeldCount = 0;

bool HoldsLines()
{
  if (!gLogPaneHooks.HidesWindow() || (GetWindowLongA(gMainWindow, GWL_STYLE) & WS_VISIBLE))
    return false;
  if (!gHeld)
    gHeld = static_cast<HeldLines*>(MemAlloc(sizeof(HeldLines)));
  return gHeld != nullptr;
}

void ForgetHeldLines()
{
  gHeldLength = 0;
  gHeldCount = 0;
}

void HoldLine(const char* line, int length)
{
  if (gHeldCount == kHeldLinesMax) {
    int dropped = 0;
    for (int i = 0; i < kDroppedLines; ++i)
      dropped += gHeld->Lengths[i];
    MoveMemory(gHeld->Text, gHeld->Text + dropped, static_cast<size_t>(gHeldLength - dropped));
    MoveMemory(gHeld->Lengths, gHeld->Lengths + kDroppedLines,
               sizeof(int) * static_cast<size_t>(gHeldCount - kDroppedLines));
    gHeldLength -= dropped;
    gHeldCount -= kDroppedLines;
  }
  CopyMemory(gHeld->Text + gHeldLength, line, static_cast<size_t>(length));
  gHeldLength += length;
  gHeld->Lengths[gHeldCount++] = length;
}

void WriteHeldLines(HWND pane)
{
  if (gHeldLength == 0)
    return;
  gHeld->Text[gHeldLength] = 0;
  InsertNormalLines(pane, gHeld->Text, gHeldCount);
  ForgetHeldLines();
}

}  // namespace

void ShowHeldLog()
{
  if (gHeldLength == 0)
    return;
  if (HWND pane = gMainWindow ? ControlOf(kPaneId, &gPane) : nullptr)
    WriteHeldLines(pane);
  ForgetHeldLines();
}

void DiscardHeldLog()
{
  ForgetHeldLines();
  MemFree(gHeld);
  gHeld = nullptr;
}

void ClearLog()
{
  DiscardHeldLog();
  if (HWND pane = gMainWindow ? ControlOf(kPaneId, &gPane) : nullptr)
    EmptyPane(pane);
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
    EmptyPane(pane);
    ForgetHeldLines();
    gLogStarted = true;
  }
  if (!error) {
    char line[kLineSize];
    int length = static_cast<int>(CopyTextCut(line, sizeof(line) - 2, text));
    CopyMemory(line + length, "\r\n", 3);
    length += 2;
    if (HoldsLines()) {
      HoldLine(line, length);
      return;
    }
    WriteHeldLines(pane);
    InsertNormalLines(pane, line, 1);
    return;
  }

  WriteHeldLines(pane);
  MoveCaretToEnd(pane);
  const LONG start = CaretPosition(pane);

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
  if (gStayingErrors < kLogKeptLines)
    ++gStayingErrors;
  else
    KeepInsertion(pane, start, 1);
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

void GetThousandSeparator(char* out, int size)
{
  // Whole or not at all: a separator cut inside a character would show as a broken one.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, out, size) <= 0)
    out[0] = 0;
}

void FormatNumber(int64_t value, char* out)
{
  if (gThousandSeparator[0] == 0)
    GetThousandSeparator(gThousandSeparator, kSeparatorSize);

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
