// A library that tells when it is loaded: copied under the name of a system library beside a
// self-extractor, it shows whether the program took the copy for the system's own. When a process
// loads it, it appends one line "NAME loaded" (NAME being its own file name) to its own path with
// ".log" appended, and then refuses to load, so that the program goes on as without the library
// rather than calling into one that exports nothing.
#include <windows.h>

namespace {

void LogLoad(HINSTANCE self)
{
  char path[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\')
      name = p + 1;
  char line[MAX_PATH + 16];
  const int lineLength = wsprintfA(line, "%s loaded\r\n", name);
  lstrcatA(path, ".log");
  HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(lineLength), &written, nullptr);
  CloseHandle(log);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  LogLoad(self);
  return FALSE;
}
