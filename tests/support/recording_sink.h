// A callback set for tests: records log lines and progress, answers prompts from scripted replies.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ui/messages.h"

class RecordingSink final : public UiSink {
public:
  struct Line {
    std::string Text;
    bool IsError;
  };

  std::vector<Line> Lines;
  std::vector<std::pair<uint32_t, uint32_t>> Progress;
  // Overwrite replies in order ("Y", "N", "R:newname", "C", ...); 'N' once they run out.
  std::deque<std::string> OverwriteReplies;
  int OverwriteAsked = 0;
  // The password typed at the prompt; empty with PasswordOk false means Cancel.
  std::string Password;
  bool PasswordOk = false;
  int PasswordAsked = 0;
  bool NextVolumeOk = false;
  int Pumped = 0;
  // Death tests read what a child logged from its standard error.
  bool EchoToStderr = false;

  void AddLine(const char* text, bool isError) override;
  void SetProgress(uint32_t total, uint32_t done) override;
  void AskOverwrite(char* reply, char* name, const wchar_t* wideName, uint32_t dosTime, uint64_t size) override;
  bool AskPassword(const char* fileName, char* password, int size) override;
  bool AskNextVolume(char* name) override;
  void PumpOne() override { ++Pumped; }

  int ErrorLines() const;
  std::string Joined() const;  // every line, errors prefixed "error: ", each ending in '\n'
};

// Installs a fresh recording sink and resets the process-wide state the callbacks use;
// restores the provisional sink when it goes out of scope.
class ScopedRecordingSink {
public:
  ScopedRecordingSink();
  ~ScopedRecordingSink();
  RecordingSink& operator*() { return Sink; }
  RecordingSink* operator->() { return &Sink; }

  RecordingSink Sink;
};
