#include "ui/dialogs/log_pane.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "ui/messages.h"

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

HWND Pane() { return gMainWindow ? ControlOf(kPaneId, &gPane) : nullptr; }

LONG CaretPosition(HWND pane)
{
  DWORD start = 0;
  DWORD end = 0;
  SendMessageA(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<LONG>(end);
}

// The pane keeps the first kLogKeptLines error lines of a log; every other line may be dropped
// once kLogKeptLines newer ones stand below it. A pane that grew without end took several KB of
// memory per line (under Wine it ended the process at about 90,000 lines).
constexpr int kDroppedLines = 250;
int gStayingErrors = 0;

// The droppable lines in the pane, oldest first: one run per insertion of at most kDroppedLines of
// them, with the character positions it took. Before lines come in, the oldest runs go while the
// rest and the lines coming in still make kLogKeptLines, one deletion per stretch of runs that
// follow each other; so at most kLogKeptLines + kDroppedLines droppable lines stand in the pane,
// each run holding one at least. Under Wine each line deleted costs in proportion to all the lines
// of the pane, which is why it keeps no more.
struct DroppableRun {
  LONG Start;
  LONG End;
  int Lines;
};
constexpr int kRunCapacity = kLogKeptLines + kDroppedLines;
DroppableRun gRuns[kRunCapacity];
int gRunFirst = 0;
int gRunCount = 0;
int gDroppableInPane = 0;

DroppableRun& RunAt(int index) { return gRuns[(gRunFirst + index) % kRunCapacity]; }

void ListDroppableRun(LONG start, LONG end, int lines)
{
  RunAt(gRunCount++) = {start, end, lines};
  gDroppableInPane += lines;
}

void DropOldestLines(HWND pane, int incoming)
{
  if (gDroppableInPane + incoming <= kLogKeptLines + kDroppedLines)
    return;
  while (gRunCount > 0 && gDroppableInPane + incoming - RunAt(0).Lines >= kLogKeptLines) {
    const LONG start = RunAt(0).Start;
    LONG end = start;
    while (gRunCount > 0 && RunAt(0).Start == end && gDroppableInPane + incoming - RunAt(0).Lines >= kLogKeptLines) {
      end = RunAt(0).End;
      gDroppableInPane -= RunAt(0).Lines;
      gRunFirst = (gRunFirst + 1) % kRunCapacity;
      --gRunCount;
    }
    SendMessageA(pane, EM_SETSEL, static_cast<WPARAM>(start), end);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    for (int i = 0; i < gRunCount; ++i) {
      RunAt(i).Start -= end - start;
      RunAt(i).End -= end - start;
    }
  }
}

void EmptyPane(HWND pane)
{
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  gRunCount = 0;
  gDroppableInPane = 0;
  gStayingErrors = 0;
}

// Lines wait here and go into the pane together while the window is on view: every change of a
// visible rich edit lays out and repaints it, which under Wine cost several ms a line. They go at
// most every kFlushInterval ms, and after a write that took long at most a tenth of the time (a
// flood of lines, each insertion and each deletion of old ones costing in proportion to what the
// pane holds). A silent run's hidden window keeps them until it shows; one that ends unseen never
// touches the pane. Only what the pane would keep waits: the staying error lines, and of the others
// the last kLogKeptLines to kLogKeptLines + kDroppedLines.
constexpr uint32_t kFlushInterval = 100;
constexpr int kLineSize = 1024;
struct GatheredLine {
  int Length;
  bool Error;
  bool Stays;
};
constexpr int kGatheredDroppableMax = kLogKeptLines + kDroppedLines;
constexpr int kGatheredMax = kLogKeptLines + kGatheredDroppableMax;
GatheredLine gGathered[kGatheredMax];
// Room for lines of the longest length; only what lines take is ever touched.
char gGatheredText[kGatheredMax * kLineSize];
int gGatheredCount = 0;
int gGatheredLength = 0;
int gGatheredDroppable = 0;

constexpr uint32_t kWriteShare = 9;  // the time between writes at least this many times their own
uint32_t gLinesWrittenAt = 0;
uint32_t gLinesInterval = kFlushInterval;
bool gLinesWritten = false;
uint32_t gBarSetAt = 0;
bool gBarSet = false;
constexpr UINT_PTR kFlushTimer = 0x5A4C;
bool gFlushTimerSet = false;

uint32_t gWantedPercent = 0;
uint32_t gShownPercent = 0;
HWND gShownBar = nullptr;

void ForgetGatheredLines()
{
  for (int i = 0; i < gGatheredCount; ++i)
    gStayingErrors -= gGathered[i].Stays ? 1 : 0;
  gGatheredCount = 0;
  gGatheredLength = 0;
  gGatheredDroppable = 0;
}

// The oldest kDroppedLines droppable lines leave the waiting ones.
void DropOldestGatheredLines()
{
  int kept = 0;
  int dropped = 0;
  char* to = gGatheredText;
  const char* from = gGatheredText;
  for (int i = 0; i < gGatheredCount; ++i) {
    const GatheredLine line = gGathered[i];
    if (!line.Stays && dropped < kDroppedLines) {
      ++dropped;
    } else {
      MoveMemory(to, from, static_cast<size_t>(line.Length));
      to += line.Length;
      gGathered[kept++] = line;
    }
    from += line.Length;
  }
  gGatheredCount = kept;
  gGatheredLength = static_cast<int>(to - gGatheredText);
  gGatheredDroppable -= dropped;
}

void GatherLine(bool error, const char* text)
{
  const bool stays = error && gStayingErrors < kLogKeptLines;
  if (stays)
    ++gStayingErrors;
  else if (gGatheredDroppable == kGatheredDroppableMax)
    DropOldestGatheredLines();
  char* to = gGatheredText + gGatheredLength;
  const int length = static_cast<int>(CopyTextCut(to, kLineSize, text));
  gGathered[gGatheredCount++] = {length, error, stays};
  gGatheredLength += length;
  gGatheredDroppable += stays ? 0 : 1;
}

// Gathered lines as rich text for EM_STREAMIN, produced piece by piece as the pane reads: one
// stream inserts a stretch of lines with their formats at once. An error line is a group in bold
// and the error colour, so its line break and what follows keep the normal format. Bytes beyond
// ASCII go as \'hh in the ANSI code page, a double-byte character whole, so that a trail byte is
// never read as a control character.
struct RichTextSource {
  int Line;
  int End;
  const char* Text;
  const char* At;
  bool Started;
  bool Ended;
  char Piece[80];
  int PieceLength;
  int PieceAt;
};

// Where the code page is UTF-8, a character of up to four bytes goes as its UTF-16 units (\uN, the
// header having set \uc0): rich text readers join the \'hh bytes of a double-byte character, but
// the form for a character of any length is \uN.
void EscapeBytes(RichTextSource& source, size_t length)
{
  wchar_t units[2];
  const int count = GetACP() == CP_UTF8 && length > 1
                        ? MultiByteToWideChar(CP_UTF8, 0, source.At, static_cast<int>(length), units, 2)
                        : 0;
  for (int i = 0; i < count; ++i)
    source.PieceLength += wsprintfA(source.Piece + source.PieceLength, "\\u%d ", static_cast<int16_t>(units[i]));
  for (size_t i = 0; count == 0 && i < length; ++i)
    source.PieceLength += wsprintfA(source.Piece + source.PieceLength, "\\'%02x", static_cast<uint8_t>(source.At[i]));
  source.At += length;
}

bool NextPiece(RichTextSource& source)
{
  source.PieceAt = 0;
  source.PieceLength = 0;
  if (!source.Started) {
    source.Started = true;
    source.PieceLength = wsprintfA(source.Piece, "{\\rtf1\\ansi\\ansicpg%u\\uc0{\\colortbl ;\\red%u\\green%u\\blue%u;}",
                                   GetACP(), GetRValue(kErrorColour), GetGValue(kErrorColour), GetBValue(kErrorColour));
    return true;
  }
  if (source.Line == source.End) {
    if (source.Ended)
      return false;
    source.Ended = true;
    source.Piece[source.PieceLength++] = '}';
    return true;
  }
  const GatheredLine& line = gGathered[source.Line];
  const char* lineEnd = source.Text + line.Length;
  if (!source.At) {
    source.At = source.Text;
    if (line.Error) {
      source.PieceLength = wsprintfA(source.Piece, "{\\b\\cf1 ");
      return true;
    }
  }
  if (source.At == lineEnd) {
    source.PieceLength = wsprintfA(source.Piece, line.Error ? "}\\par\r\n" : "\\par\r\n");
    source.Text = lineEnd;
    source.At = nullptr;
    ++source.Line;
    return true;
  }
  const auto byte = static_cast<uint8_t>(*source.At);
  if (byte >= 0x80 || byte < 0x20) {
    const size_t length = gLeadBytes.CharLength(source.At, static_cast<size_t>(lineEnd - source.At));
    EscapeBytes(source, length ? length : 1);
    return true;
  }
  // A stretch of plain ASCII goes as it is, a control character escaped.
  while (source.At < lineEnd && source.PieceLength < static_cast<int>(sizeof(source.Piece)) - 2) {
    const char c = *source.At;
    if (static_cast<uint8_t>(c) >= 0x80 || static_cast<uint8_t>(c) < 0x20)
      break;
    if (c == '\\' || c == '{' || c == '}')
      source.Piece[source.PieceLength++] = '\\';
    source.Piece[source.PieceLength++] = c;
    ++source.At;
  }
  return true;
}

DWORD CALLBACK ReadRichText(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read)
{
  auto& source = *reinterpret_cast<RichTextSource*>(cookie);
  LONG done = 0;
  while (done < size) {
    if (source.PieceAt == source.PieceLength && !NextPiece(source))
      break;
    const LONG take = static_cast<LONG>(source.PieceLength - source.PieceAt) < size - done
                          ? static_cast<LONG>(source.PieceLength - source.PieceAt)
                          : size - done;
    CopyMemory(buffer + done, source.Piece + source.PieceAt, static_cast<size_t>(take));
    source.PieceAt += take;
    done += take;
  }
  *read = done;
  return 0;
}

// Inserts the gathered lines first..end (their text from text on) at the end of the pane and
// answers where their text ends. A pane that takes no rich text (the template's plain edit, where
// no rich edit could be made) gets them line by line, without formats.
LONG InsertLines(HWND pane, int first, int end, const char* text)
{
  RichTextSource source = {first, end, text, nullptr, false, false, {}, 0, 0};
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&source), 0, ReadRichText};
  MoveCaretToEnd(pane);
  if (SendMessageA(pane, EM_STREAMIN, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream)) == 0) {
    for (int i = first; i < end; ++i) {
      char line[kLineSize + 2];
      const int length = gGathered[i].Length;
      CopyMemory(line, text, static_cast<size_t>(length));
      CopyMemory(line + length, "\r\n", 3);
      text += length;
      MoveCaretToEnd(pane);
      SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
    }
  }
  MoveCaretToEnd(pane);
  return CaretPosition(pane);
}

// Writes the gathered lines into the pane with its drawing held: in stretches of staying or
// droppable lines, each droppable stretch listed as a run of at most kDroppedLines lines. The
// pane keeps no undo history of them, and shows its end.
void WriteGatheredLines(HWND pane)
{
  if (gGatheredCount == 0)
    return;
  SendMessageA(pane, WM_SETREDRAW, FALSE, 0);
  DropOldestLines(pane, gGatheredDroppable);
  MoveCaretToEnd(pane);
  LONG start = CaretPosition(pane);
  const char* text = gGatheredText;
  for (int first = 0; first < gGatheredCount;) {
    const bool stays = gGathered[first].Stays;
    int end = first;
    int length = 0;
    while (end < gGatheredCount && gGathered[end].Stays == stays && (stays || end - first < kDroppedLines))
      length += gGathered[end++].Length;
    const LONG stop = InsertLines(pane, first, end, text);
    if (!stays)
      ListDroppableRun(start, stop, end - first);
    start = stop;
    text += length;
    first = end;
  }
  gGatheredCount = 0;
  gGatheredLength = 0;
  gGatheredDroppable = 0;
  SendMessageA(pane, EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessageA(pane, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(pane, nullptr, TRUE);
  SendMessageA(pane, EM_SCROLLCARET, 0, 0);
}

void StopFlushTimer()
{
  if (gFlushTimerSet && gMainWindow)
    KillTimer(gMainWindow, kFlushTimer);
  gFlushTimerSet = false;
}

HWND ProgressBar() { return gMainWindow ? ControlOf(kProgressId, &gProgressBar) : nullptr; }

void ShowProgress(uint32_t now)
{
  HWND bar = ProgressBar();
  if (bar && (bar != gShownBar || gWantedPercent != gShownPercent)) {
    SendMessageA(bar, PBM_SETPOS, gWantedPercent, 0);
    gShownBar = bar;
    gShownPercent = gWantedPercent;
  }
  gBarSetAt = now;
  gBarSet = true;
}

bool BarWaits() { return gWantedPercent != gShownPercent || ProgressBar() != gShownBar; }

// Writes the waiting lines; now is the log's clock when the write begins.
void WriteLines(uint32_t now)
{
  StopFlushTimer();
  const DWORD start = GetTickCount();
  if (HWND pane = Pane())
    WriteGatheredLines(pane);
  // From its start, so that the write itself counts.
  const uint32_t took = (GetTickCount() - start) * (kWriteShare + 1);
  gLinesInterval = took > kFlushInterval ? took : kFlushInterval;
  gLinesWrittenAt = now;
  gLinesWritten = true;
}

// Whether the log may be drawn now: not while a silent run's window is hidden.
bool LogOnView()
{
  return !gLogPaneHooks.HidesWindow() || (GetWindowLongA(gMainWindow, GWL_STYLE) & WS_VISIBLE);
}

// The timer comes when the waiting lines are due, also when the engine reports nothing more for a
// while.
void CALLBACK WriteLinesOnTimer(HWND, UINT, UINT_PTR, DWORD)
{
  StopFlushTimer();
  if (gMainWindow && LogOnView())
    WriteLines(ReadTickCount());
}

// Writes the lines and sets the bar where their time has come. The bar needs no timer: reports
// come while the engine works, and the end of a run writes everything.
void Refresh()
{
  if (!LogOnView())
    return;
  const uint32_t now = ReadTickCount();
  if (gGatheredCount > 0) {
    const uint32_t passed = now - gLinesWrittenAt;
    if (!gLinesWritten || passed >= gLinesInterval)
      WriteLines(now);
    else if (!gFlushTimerSet)
      gFlushTimerSet = SetTimer(gMainWindow, kFlushTimer, gLinesInterval - passed, WriteLinesOnTimer) != 0;
  }
  if (BarWaits() && (!gBarSet || now - gBarSetAt >= kFlushInterval))
    ShowProgress(now);
}

}  // namespace

void FlushLog()
{
  if (!gMainWindow)
    return;
  const uint32_t now = ReadTickCount();
  WriteLines(now);
  ShowProgress(now);
}

void ShowHeldLog() { FlushLog(); }

void DiscardHeldLog()
{
  StopFlushTimer();
  ForgetGatheredLines();
}

void ClearLog()
{
  DiscardHeldLog();
  if (HWND pane = Pane())
    EmptyPane(pane);
}

void AppendLog(bool error, const char* text)
{
  HWND pane = Pane();
  if (!pane)
    return;
  if (!gLogStarted) {
    gLogPaneHooks.FirstLine();
    ShowWindow(pane, SW_SHOW);
    DiscardHeldLog();
    EmptyPane(pane);
    gLogStarted = true;
  }
  GatherLine(error, text);
  Refresh();
}

void SetProgressBar(uint32_t total, uint32_t done)
{
  gWantedPercent = ComputePercent(done, total);
  if (gMainWindow && BarWaits())
    Refresh();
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
