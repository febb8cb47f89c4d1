// Runs the extraction job on one archive into the current folder with a scripted callback set and
// ends with the run's exit code.
//
//   extract_host.exe [--password=P] [--replies=R1,R2,...] [--volumes=V1,V2,...] [--cancel-at=N]
//                    [--security=granted|no-sacl|refused] [--windows9x] ARCHIVE
//
// Log lines go to standard output, error lines prefixed "error: "; every prompt adds a line
// "? overwrite NAME", "? password NAME" or "? volume NAME". Replies answer the overwrite prompts in order: Y, N,
// A (yes to all), S (no to all), C (cancel), R:newname (rename); after the last one the answer is
// N. Volumes answer the next-volume prompts in order: a file name is typed in, '=' takes the name
// proposed, '-' cancels ('-PATH' deletes PATH first); after the last one the prompt is cancelled. Without --password a password
// request is cancelled. --cancel-at=N asks for a cancel at the
// first progress report of the Nth extracted file, with the pump's 100 ms start already past.
// --security puts recorders in place of the privilege and SetFileSecurity calls: they print
// "? privilege NAME" and "? security A|W FLAGS NAME" lines; "no-sacl" leaves SeSecurityPrivilege
// unassigned and "refused" fails every SetFileSecurity. --windows9x reports the 9x platform.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/error_reporter.h"
#include "extract/security_streams.h"
#include "fs/disk_file.h"
#include "shell/start_dialog.h"
#include "ui/messages.h"

namespace {

class HostSink final : public UiSink {
public:
  std::vector<std::string> Replies;
  size_t NextReply = 0;
  std::vector<std::string> Volumes;
  size_t NextVolume = 0;
  bool HavePassword = false;
  std::string Password;
  int CancelAt = 0;
  int FilesStarted = 0;
  bool CancelSent = false;

  void AddLine(const char* text, bool isError) override
  {
    if (isError)
      std::fputs("error: ", stdout);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (!isError && std::strncmp(text, "Extracting ", 11) == 0)
      ++FilesStarted;
  }

  void SetProgress(uint32_t, uint32_t) override
  {
    if (CancelAt > 0 && !CancelSent && FilesStarted == CancelAt) {
      CancelSent = true;
      gRunState = RunState::CancelRequested;
      gFirstTickTaken = true;
      gFirstTick = ReadTickCount() - 1000;
    }
  }

  void AskOverwrite(char* reply, char* name, uint32_t, uint64_t) override
  {
    std::printf("? overwrite %s\n", name);
    std::fflush(stdout);
    std::string answer = NextReply < Replies.size() ? Replies[NextReply++] : "N";
    if (answer == "Y") {
      *reply = kReplyReplace;
    } else if (answer == "A") {
      gReplaceAll = true;
      *reply = kReplyReplace;
    } else if (answer == "S") {
      gSkipAll = true;
      *reply = kReplySkip;
    } else if (answer == "C") {
      *reply = kReplyCancel;
    } else if (answer.compare(0, 2, "R:") == 0) {
      lstrcpynA(name, answer.c_str() + 2, 1024);
      *reply = kReplyRename;
    } else {
      *reply = kReplySkip;
    }
  }

  bool AskPassword(const char* fileName, char* password, int size) override
  {
    std::printf("? password %s\n", fileName);
    std::fflush(stdout);
    if (!HavePassword)
      return false;
    lstrcpynA(password, Password.c_str(), size);
    return true;
  }

  bool AskNextVolume(char* name) override
  {
    std::printf("? volume %s\n", name);
    std::fflush(stdout);
    const std::string answer = NextVolume < Volumes.size() ? Volumes[NextVolume++] : "-";
    // '-PATH' deletes PATH while the prompt is up, then cancels.
    if (answer[0] == '-') {
      if (answer.size() > 1)
        DeleteFileA(answer.c_str() + 1);
      return false;
    }
    if (answer != "=")
      lstrcpynA(name, answer.c_str(), 1024);
    return true;
  }

  void PumpOne() override {}
};

bool gSaclGranted = true;
bool gSecuritySet = true;
DWORD gLastError = ERROR_SUCCESS;

BOOL WINAPI HostOpenToken(HANDLE, DWORD, PHANDLE token)
{
  *token = nullptr;
  return TRUE;
}

BOOL WINAPI HostLookup(LPCSTR, LPCSTR name, PLUID luid)
{
  std::printf("? privilege %s\n", name);
  gLastError = gSaclGranted || std::strcmp(name, "SeSecurityPrivilege") != 0 ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED;
  luid->LowPart = 0;
  luid->HighPart = 0;
  return TRUE;
}

BOOL WINAPI HostAdjust(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) { return TRUE; }

DWORD WINAPI HostLastError() { return gLastError; }

BOOL WINAPI HostClose(HANDLE) { return TRUE; }

BOOL WINAPI HostSetA(LPCSTR name, SECURITY_INFORMATION flags, PSECURITY_DESCRIPTOR)
{
  std::printf("? security A %lu %s\n", static_cast<unsigned long>(flags), name);
  return gSecuritySet;
}

BOOL WINAPI HostSetW(LPCWSTR name, SECURITY_INFORMATION flags, PSECURITY_DESCRIPTOR)
{
  char ansi[1024];
  WideToAnsi(name, ansi, sizeof(ansi));
  std::printf("? security W %lu %s\n", static_cast<unsigned long>(flags), ansi);
  return gSecuritySet;
}

void RecordSecurityCalls(const char* mode)
{
  gSaclGranted = std::strcmp(mode, "no-sacl") != 0;
  gSecuritySet = std::strcmp(mode, "refused") != 0;
  gSecurityCalls = {HostOpenToken, HostLookup, HostAdjust, HostLastError, HostClose, HostSetA, HostSetW};
}

std::vector<std::string> SplitReplies(const char* text)
{
  std::vector<std::string> replies;
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!current.empty())
        replies.push_back(current);
      current.clear();
      if (*p == 0)
        break;
    } else {
      current += *p;
    }
  }
  return replies;
}

int Usage()
{
  std::fputs("usage: extract_host.exe [--password=P] [--replies=R1,R2,...] [--volumes=V1,V2,...] "
             "[--cancel-at=N] [--security=granted|no-sacl|refused] [--windows9x] ARCHIVE\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  static HostSink sink;
  const char* archive = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--password=", 11) == 0) {
      sink.HavePassword = true;
      sink.Password = arg + 11;
    } else if (std::strncmp(arg, "--replies=", 10) == 0) {
      sink.Replies = SplitReplies(arg + 10);
    } else if (std::strncmp(arg, "--volumes=", 10) == 0) {
      sink.Volumes = SplitReplies(arg + 10);
    } else if (std::strncmp(arg, "--security=", 11) == 0) {
      RecordSecurityCalls(arg + 11);
    } else if (std::strcmp(arg, "--windows9x") == 0) {
      gOsVersionCache.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
      gOsVersionCache.MajorVersion = 4;
    } else if (std::strncmp(arg, "--cancel-at=", 12) == 0) {
      sink.CancelAt = std::atoi(arg + 12);
    } else if (arg[0] == '-' && arg[1] == '-') {
      return Usage();
    } else if (!archive) {
      archive = arg;
    } else {
      return Usage();
    }
  }
  if (!archive)
    return Usage();

  SetUiSink(&sink);
  gLeadBytes.Fill();
  ExtractSfx(archive);
  std::fflush(stdout);
  return gErrorReporter.ExitCode;
}
