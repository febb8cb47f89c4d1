// Message texts and the callback set through which the engine, the archive reader and the error
// reporter reach the user. What the user sees is drawn by a UiSink: the start dialog's log pane and
// prompts, the provisional text-stream sink, or a recording sink in tests.
#pragma once
#include <cstdint>

struct RunState {
  enum Value : int32_t { Running = 0, CancelRequested = 1, Finished = 2 };
};
extern int32_t gRunState;

// Errors counted for the log: error lines, and the failure to enter the destination folder.
extern int32_t gLoggedErrors;

// Set by the script's Overwrite command and the prompt's Yes/No to all buttons.
extern bool gReplaceAll;
extern bool gSkipAll;

// The password entered in this process (128 bytes), wiped at the end.
extern char gPassword[128];

// The state of PumpIfDue.
extern uint32_t gFirstTick;
extern bool gFirstTickTaken;

// The millisecond clock behind PumpIfDue; a seam so that its 100 ms rule can be tested.
using TickSource = uint32_t (*)();
extern TickSource gTickSource;
uint32_t ReadTickCount();

enum OverwriteReply : char {
  kReplyReplace = 'Y',
  kReplySkip = 'N',
  kReplyRename = 'R',
  kReplyCancel = 'C',
};

// What the callbacks draw on.
class UiSink {
public:
  // One log line; error lines are counted by the caller.
  virtual void AddLine(const char* text, bool isError) = 0;
  virtual void SetProgress(uint32_t total, uint32_t done) = 0;
  // Leaves *reply as it is when no prompt can be shown. On 'R' the name buffer holds the new name;
  // on 'Y' the caller clears the existing file's attributes. wideName, when given, is the name the
  // file is reached by; the buffer then holds its ANSI form, to show.
  virtual void AskOverwrite(char* reply, char* name, const wchar_t* wideName, uint32_t dosTime, uint64_t size) = 0;
  // True for OK (the buffer holds what was typed, maybe nothing), false for Cancel.
  virtual bool AskPassword(const char* fileName, char* password, int size) = 0;
  // True for OK with the chosen name in the 1024-byte buffer, false for Cancel.
  virtual bool AskNextVolume(char* name) = 0;
  virtual void PumpOne() = 0;

protected:
  ~UiSink() = default;
};

// The sink in force; the provisional one until another is installed.
void SetUiSink(UiSink* sink);
UiSink* CurrentUiSink();

const char* LoadText(unsigned id);

void PumpOneMessage();
void PumpIfDue();

void NotifyError(const char* archiveName, const char* format, ...);
void NotifyMessage(const char* text);
void FinishErrorNotice();
void FinishMessageNotice();
bool NotifyFileStart(const char* name, bool testOnly, bool infoCommand, bool skipped);
void NotifyProgress(uint64_t total, uint64_t done, uint64_t entrySize, uint64_t entryWritten);
// The question before an existing file is replaced. The file is reached by wideName when one is
// given (name then only shows it), else by name.
void ConfirmOverwrite(char* reply, char* name, const wchar_t* wideName, uint32_t dosTime, uint64_t size,
                      bool noOutputFile);
bool RequestPassword(int kind, const char* fileName, char* password, int size);
bool RequestNextVolume(char* name);
void LogError(const char* format, ...);
void LogMessage(const char* text);
