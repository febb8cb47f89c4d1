// The start dialog's log pane (control 103) and progress bar (control 104), and the number helpers
// that they and the overwrite prompt use.
#pragma once
#include <windows.h>

#include <cstdint>

// The window whose pane and bar the log writes and that owns the prompts: the start dialog while
// it runs. The shell sets it.
extern HWND gMainWindow;

// What the log needs of the shell above it, which installs it at start: whether the run is silent
// with its window hidden, and the clearing of the start text's view when the first line takes its
// place. Until then each ends the program at its first use (MissingHook).
struct LogPaneHooks {
  bool (*HidesWindow)();
  void (*FirstLine)();
};
extern LogPaneHooks gLogPaneHooks;
extern const LogPaneHooks kUninstalledLogPaneHooks;

// True once the first log line has replaced the start text.
extern bool gLogStarted;

// Appends one line at the end of the pane; an error line is bold and dark red. Lines wait and go
// into the pane together at a rate a reader can follow (about ten times a second, by a timer when
// nothing else comes); a silent run's hidden window keeps them until it shows.
void AppendLog(bool error, const char* text);

// The pane keeps the first error lines, this many, and of the others only the last: at least this
// many, older ones dropped in batches.
constexpr int kLogKeptLines = 1000;

// Writes the waiting lines and the bar's position now: before a prompt or a message box shows,
// before the window hides or shows, and at the end of a run.
void FlushLog();

// The window shows: what waited goes into the pane. Discarding forgets the waiting lines, when the
// pane is emptied or the window ends unseen.
void ShowHeldLog();
void DiscardHeldLog();

// Empties the pane, waiting lines included, for a new run of the log.
void ClearLog();

// Sets the bar to the percentage of done in total, drawn at the rate of the log's lines.
void SetProgressBar(uint32_t total, uint32_t done);

// done x 100 / total, 0 for a zero total, 100 when done passes total.
uint32_t ComputePercent(uint32_t done, uint32_t total);

// The value in decimal, grouped by threes with the user's whole thousand separator, a negative
// value in parentheses. out holds at least kNumberTextSize bytes: 19 digits, the parentheses and
// six separators of up to three characters of up to four bytes each. A text that would not fit
// (a longer separator) gives the plain digits.
constexpr int kNumberTextSize = 128;
void FormatNumber(int64_t value, char* out);

// The thousand separator of the user's locale, whole, into out (size bytes); empty when the locale
// gives none or it does not fit.
void GetThousandSeparator(char* out, int size);
