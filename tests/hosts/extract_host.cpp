// Runs the extraction job on one archive into the current folder with a scripted callback set and
// ends with the run's exit code.
//
//   extract_host.exe [--password=P] [--replies=R1,R2,...] [--volumes=V1,V2,...] [--cancel-at=N]
//                    [--security=granted|no-sacl|refused] [--windows9x] ARCHIVE
//   extract_host.exe [--password=P] --sweep=cut|flip --positions=FILE ARCHIVE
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
//
// The sweep extracts damaged variants of ARCHIVE, one per position listed in FILE (one number a
// line): its first N bytes (cut), or the whole file with byte N inverted (flip). The current
// folder W must hold the folders "in" (with ARCHIVE and FILE) and "out". Each variant is written to
// in\sweep.zef and extracted into a fresh out\dest, as a run of its own in this process. Output per
// variant: "variant=N", the log lines, "exit=C", then one line per entry left in out\dest
// ("folder=P" or "file=P size=S crc=C", P the relative path as hexadecimal UTF-8) and one
// "stray=P" for anything else that appeared in W. A fatal end ends the process with its code
// after "variant=N" and the log: the caller goes on from the next position.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/crc32.h"
#include "core/error_reporter.h"
#include "extract/security_streams.h"
#include "fs/disk_file.h"
#include "shell/sfx_main.h"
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

  void AskOverwrite(char* reply, char* name, const wchar_t*, uint32_t, uint64_t) override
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
             "[--cancel-at=N] [--security=granted|no-sacl|refused] [--windows9x] ARCHIVE\n"
             "       extract_host.exe [--password=P] --sweep=cut|flip --positions=FILE ARCHIVE\n",
             stderr);
  return 2;
}

// The sweep -------------------------------------------------------------------------------------

std::string Utf8Hex(const std::wstring& text)
{
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8, sizeof utf8,
                              nullptr, nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[static_cast<uint8_t>(utf8[i]) >> 4];
    out += digits[utf8[i] & 15];
  }
  return out;
}

// The names in a folder, "." and ".." left out, with their attributes.
std::vector<std::pair<std::wstring, DWORD>> Entries(const std::wstring& folder)
{
  std::vector<std::pair<std::wstring, DWORD>> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return entries;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..")
      entries.emplace_back(name, data.dwFileAttributes);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

void RemoveTreeWide(const std::wstring& path)
{
  for (const auto& entry : Entries(path)) {
    std::wstring full = path + L"\\" + entry.first;
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (entry.second & FILE_ATTRIBUTE_DIRECTORY)
      RemoveTreeWide(full);
    else
      DeleteFileW(full.c_str());
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

void PrintTree(const std::wstring& root, const std::wstring& relative)
{
  for (const auto& entry : Entries(relative.empty() ? root : root + L"\\" + relative)) {
    std::wstring path = relative.empty() ? entry.first : relative + L"\\" + entry.first;
    if (entry.second & FILE_ATTRIBUTE_DIRECTORY) {
      std::printf("folder=%s\n", Utf8Hex(path).c_str());
      PrintTree(root, path);
      continue;
    }
    HANDLE file = CreateFileW((root + L"\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    uint64_t size = 0;
    uint32_t crc = 0xFFFFFFFF;
    if (file != INVALID_HANDLE_VALUE) {
      static uint8_t buffer[65536];
      DWORD got = 0;
      while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        crc = Crc32Update(crc, buffer, got);
        size += got;
      }
      CloseHandle(file);
    }
    std::printf("file=%s size=%llu crc=%08x\n", Utf8Hex(path).c_str(), static_cast<unsigned long long>(size), ~crc);
  }
}

// Anything in the folder but the expected names.
void PrintStrays(const std::wstring& folder, const std::wstring& relative, const std::vector<std::wstring>& expected)
{
  for (const auto& entry : Entries(folder)) {
    bool known = false;
    for (const std::wstring& name : expected)
      known = known || lstrcmpiW(name.c_str(), entry.first.c_str()) == 0;
    if (!known)
      std::printf("stray=%s\n", Utf8Hex(relative + entry.first).c_str());
  }
}

std::wstring Widen(const char* text)
{
  wchar_t wide[1024];
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
  return wide;
}

bool ReadWhole(const std::wstring& path, std::vector<char>& data)
{
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    data.insert(data.end(), chunk, chunk + got);
  CloseHandle(file);
  return true;
}

int Sweep(const char* archive, bool flip, const char* positionsFile)
{
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  const std::wstring work = current;
  const std::wstring in = work + L"\\in";
  const std::wstring out = work + L"\\out";
  const std::wstring dest = out + L"\\dest";
  const std::wstring variant = in + L"\\sweep.zef";
  const std::wstring archivePath = Widen(archive);
  const std::wstring positionsPath = Widen(positionsFile);
  std::vector<char> data, positions;
  if (!ReadWhole(archivePath, data) || !ReadWhole(positionsPath, positions))
    return Usage();
  positions.push_back(0);
  char variantAnsi[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, variant.c_str(), -1, variantAnsi, MAX_PATH, nullptr, nullptr);

  for (char* p = positions.data(); *p;) {
    char* end = nullptr;
    const unsigned long at = std::strtoul(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    p = end;
    if ((flip && at >= data.size()) || (!flip && at > data.size()))
      continue;
    std::vector<char> bytes(data.begin(), flip ? data.end() : data.begin() + static_cast<long>(at));
    if (flip)
      bytes[at] = static_cast<char>(~bytes[at]);
    HANDLE file = CreateFileW(variant.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!bytes.empty() && !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)))
      return 70;
    CloseHandle(file);
    RemoveTreeWide(dest);
    if (!CreateDirectoryW(dest.c_str(), nullptr))
      return 71;

    std::printf("variant=%lu\n", at);
    std::fflush(stdout);
    gRunState = RunState::Running;
    gLoggedErrors = 0;
    gReplaceAll = false;
    gSkipAll = false;
    SetCurrentDirectoryW(dest.c_str());
    ExtractSfx(variantAnsi);
    SetCurrentDirectoryW(work.c_str());
    std::printf("exit=%d\n", gErrorReporter.ExitCode);
    PrintTree(dest, L"");
    PrintStrays(work, L"", {L"in", L"out"});
    PrintStrays(out, L"out\\", {L"dest"});
    PrintStrays(in, L"in\\", {archivePath.substr(archivePath.find_last_of(L"\\/") + 1),
                              positionsPath.substr(positionsPath.find_last_of(L"\\/") + 1), L"sweep.zef"});
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  InstallShellHooks();
  static HostSink sink;
  const char* archive = nullptr;
  const char* sweep = nullptr;
  const char* positions = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--sweep=", 8) == 0) {
      sweep = arg + 8;
    } else if (std::strncmp(arg, "--positions=", 12) == 0) {
      positions = arg + 12;
    } else if (std::strncmp(arg, "--password=", 11) == 0) {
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
  if (sweep) {
    const bool flip = std::strcmp(sweep, "flip") == 0;
    if ((!flip && std::strcmp(sweep, "cut") != 0) || !positions)
      return Usage();
    return Sweep(archive, flip, positions);
  }
  ExtractSfx(archive);
  std::fflush(stdout);
  return gErrorReporter.ExitCode;
}
