// A program for the Setup and Presetup commands to start. It appends what it was started with to
// a log and then waits or ends as its environment says:
//
//   ZEF_MARKER_LOG      the log file (default: the program's own path with ".log" appended)
//   ZEF_MARKER_WINDOW   a window caption: whether such a window is visible is logged
//   ZEF_MARKER_WAIT_MS  milliseconds to sleep before ending
//   ZEF_MARKER_RELEASE  a file to wait for (at most 60 s) before ending
//   ZEF_MARKER_EXIT     the exit code
//
// Each line is "NAME KEY VALUE" ("NAME KEY" for an empty value), NAME being the program's own file name: start, args (the whole
// command line), cwd, files (the current folder's names, sorted, joined by '|'), visible, sfxname
// (the variable the self-extractor sets), and end as the last line.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string gLog;
std::string gName;

std::string Env(const char* name)
{
  char value[2048];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void Say(const char* key, const std::string& value)
{
  HANDLE file = CreateFileA(gLog.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  std::string line = gName + " " + key + (value.empty() ? "" : " " + value) + "\r\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string FolderNames()
{
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..")
        names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names)
    joined += (joined.empty() ? "" : "|") + name;
  return joined;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  gName = path;
  gName = gName.substr(gName.rfind('\\') + 1);
  gLog = Env("ZEF_MARKER_LOG");
  if (gLog.empty())
    gLog = std::string(path) + ".log";

  // A windowed program that waits for input: the starter's wait for its first idle moment ends here.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  Say("start", "");
  Say("args", GetCommandLineA());
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  Say("cwd", folder);
  Say("files", FolderNames());
  std::string window = Env("ZEF_MARKER_WINDOW");
  if (!window.empty()) {
    HWND found = FindWindowA(nullptr, window.c_str());
    Say("visible", found && IsWindowVisible(found) ? "1" : "0");
  }
  Say("sfxname", Env("sfxname"));

  std::string wait = Env("ZEF_MARKER_WAIT_MS");
  if (!wait.empty())
    Sleep(static_cast<DWORD>(std::atoi(wait.c_str())));
  std::string release = Env("ZEF_MARKER_RELEASE");
  for (int i = 0; !release.empty() && i < 3000 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(20);

  Say("end", "");
  return std::atoi(Env("ZEF_MARKER_EXIT").c_str());
}
