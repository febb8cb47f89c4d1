// Drives the windows of one program from outside, as a user would, and prints what it sees.
//
//   gui_driver.exe [--timeout=SECONDS] [--cwd=FOLDER] [--answer=CAPTION:ID]... --run "COMMAND LINE" STEP...
//
// The program is started with exactly that command line. Its windows are found by its process id
// and a caption, class or control id; every step that waits gives up after the timeout (default
// 30 s), prints "timeout STEP" and ends the driver with exit code 2. Steps, in order:
//
//   wait:CAPTION          a visible top-level window of the program with this caption becomes the
//                         current window; prints "window CAPTION"
//   waitclass:CLASS       the same by window class (for example #32770, the dialog class)
//   waitprefix:TEXT       the same by the beginning of the caption; prints "window <caption>"
//                         with the whole caption (for captions that a command line cannot carry)
//   gone                  waits until the current window no longer exists or is hidden
//   absent:CAPTION        waits until the program shows no window with this caption
//   text:ID               prints "text ID <text>" of control ID (0: the window itself); line breaks
//                         are printed as "\n", a backslash as "\\"
//   waittext:ID=TEXT      waits until the text of control ID contains TEXT
//   settext:ID=TEXT       sets the text of control ID
//   setutf8:ID=HEX        sets the text of control ID, given as the hexadecimal bytes of its UTF-8
//                         form, through the wide call (for characters outside the code page)
//   click:ID              presses button ID (a posted command, so a long handler does not block
//                         the driver); a disabled button is not pressed and prints "disabled ID"
//   enabled:ID            prints "enabled ID 0|1"
//   progress:ID           prints "progress ID <position>" of a progress bar
//   waitprogress:ID=N     waits until the bar's position is at least N
//   style:ID              prints "style ID <style hex> <extended style hex>"
//   rect:ID               prints "rect ID left top right bottom" in the window's client coordinates
//                         (0: the window's own rectangle on the screen)
//   client                prints "client left top right bottom", the window's client area on the
//                         screen
//   metric:N              prints "metric N <value>" of GetSystemMetrics(N)
//   workarea              prints "workarea left top right bottom", the work area of the monitor
//                         that holds most of the window
//   focus                 prints "focus ID" of the window's control that has the keyboard focus
//                         (0: the window itself, -1: none of the window's)
//   sel:ID                prints "sel ID START END", the selection of edit control ID
//   controls              prints "control ID CLASS enabled visible TEXT" for each child window
//   idle                  waits until the program waits for input (all painting done)
//   cpu                   prints "cpu MS", the processor time the program has used so far
//   elapsed               prints "elapsed MS", the wall time since the driver started the program
//   hold:MS               lets MS milliseconds pass (to measure what the program does meanwhile,
//                         never to wait for it)
//   waitfile:PATH         waits until a file or folder PATH exists (the test's signal that it has
//                         done what it does while a window holds the program)
//   shot:NAME             prints "shot NAME left top right bottom", the screen rectangle around all
//                         visible windows of the program, and waits for a line on its standard
//                         input: the caller takes the picture meanwhile
//   exit                  waits for the program to end; prints "exit CODE"
//
// --answer makes the driver press button ID of every window with that caption that shows up while
// it waits (prompts and message boxes of a run that needs no other attention); each press prints
// "answered CAPTION ID".
//
// Without a final exit step the driver still waits for the program and prints its exit code.
#include <windows.h>
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

DWORD gProcessId = 0;
HANDLE gProcess = nullptr;
HWND gWindow = nullptr;
DWORD gTimeoutMs = 30000;
DWORD gStartTick = 0;

struct Answer {
  std::string Caption;
  int Id;
};
std::vector<Answer> gAnswers;
std::vector<HWND> gAnswered;

struct Search {
  const char* Caption;
  const char* Class;
  HWND Found;
  bool Prefix;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data)
{
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != gProcessId || !IsWindowVisible(window))
    return TRUE;
  // Room for the longest caption a dialog takes.
  char text[2048];
  if (search->Caption) {
    GetWindowTextA(window, text, sizeof(text));
    size_t length = search->Prefix ? std::strlen(search->Caption) : sizeof(text);
    if (std::strncmp(text, search->Caption, length) != 0)
      return TRUE;
  }
  if (search->Class) {
    GetClassNameA(window, text, sizeof(text));
    if (std::strcmp(text, search->Class) != 0)
      return TRUE;
  }
  search->Found = window;
  return FALSE;
}

void Say(const char* format, ...);
bool FindTop(const char* caption, const char* className, bool prefix = false);

// Presses the standing answer of every window that asks for one.
void AnswerPending()
{
  for (const Answer& answer : gAnswers) {
    HWND saved = gWindow;
    if (FindTop(answer.Caption.c_str(), nullptr)) {
      HWND window = gWindow;
      bool seen = false;
      for (HWND done : gAnswered)
        seen = seen || done == window;
      if (!seen) {
        gAnswered.push_back(window);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer.Id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, answer.Id)));
        Say("answered %s %d", answer.Caption.c_str(), answer.Id);
      }
    }
    gWindow = saved;
  }
}

// Calls check every 20 ms until it answers true or the timeout passes.
template <typename Check>
bool WaitFor(Check check)
{
  DWORD start = GetTickCount();
  for (;;) {
    AnswerPending();
    if (check())
      return true;
    if (GetTickCount() - start > gTimeoutMs)
      return false;
    // Stop waiting at once when the program has ended.
    if (WaitForSingleObject(gProcess, 20) == WAIT_OBJECT_0 && !check())
      return false;
  }
}

HWND Control(int id) { return id == 0 ? gWindow : GetDlgItem(gWindow, id); }

// Texts are read wide and given out in the driver's own code page. A rich edit under a code page of
// longer characters reports its length in characters, while its ANSI procedure needs room for
// every byte of them (two for a double-byte character, up to four in UTF-8), or it gives nothing:
// the buffer has room for four units per character reported.
std::wstring ReadWide(HWND window)
{
  // WM_GETTEXT crosses processes; the length comes first.
  size_t size = 4 * static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1;
  std::wstring text(size, L'\0');
  LRESULT got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::string ToAnsi(const std::wstring& text)
{
  int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

std::string ReadText(HWND window) { return ToAnsi(ReadWide(window)); }

// The text with its line breaks as "\n" and each backslash doubled, character by character.
std::string ReadEscaped(HWND window)
{
  std::wstring text = ReadWide(window);
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
      continue;
    if (c == L'\r' || c == L'\n')
      out += L"\\n";
    else if (c == L'\\')
      out += L"\\\\";
    else
      out += c;
  }
  return ToAnsi(out);
}

void Say(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void Fail(const char* what, const char* step)
{
  Say("%s %s", what, step);
  if (gProcess) {
    // Leave nothing behind: the program is ended when the driver gives up on it.
    TerminateProcess(gProcess, 254);
    CloseHandle(gProcess);
  }
  std::exit(2);
}

bool FindTop(const char* caption, const char* className, bool prefix)
{
  Search search = {caption, className, nullptr, prefix};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  if (search.Found)
    gWindow = search.Found;
  return search.Found != nullptr;
}

int IdOf(const char* value) { return std::atoi(value); }

// Splits "ID=TEXT".
int SplitIdText(const char* value, std::string* text)
{
  const char* equals = std::strchr(value, '=');
  *text = equals ? equals + 1 : "";
  return IdOf(value);
}

HWND NeedControl(int id, const char* step)
{
  if (!gWindow)
    Fail("nowindow", step);
  HWND control = Control(id);
  if (!control)
    Fail("nocontrol", step);
  return control;
}

BOOL CALLBACK AddToBounds(HWND window, LPARAM data)
{
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != gProcessId || !IsWindowVisible(window))
    return TRUE;
  auto* bounds = reinterpret_cast<RECT*>(data);
  RECT r;
  GetWindowRect(window, &r);
  if (IsRectEmpty(bounds))
    *bounds = r;
  else
    UnionRect(bounds, bounds, &r);
  return TRUE;
}

BOOL CALLBACK PrintControl(HWND child, LPARAM parent)
{
  if (GetParent(child) != reinterpret_cast<HWND>(parent))
    return TRUE;
  char className[128];
  GetClassNameA(child, className, sizeof(className));
  Say("control %d %s %d %d %s", GetDlgCtrlID(child), className, IsWindowEnabled(child) ? 1 : 0,
      IsWindowVisible(child) ? 1 : 0, ReadEscaped(child).c_str());
  return TRUE;
}

DWORD WaitExit(const char* step)
{
  if (!WaitFor([] { return WaitForSingleObject(gProcess, 0) == WAIT_OBJECT_0; }))
    Fail("timeout", step);
  DWORD code = 0;
  GetExitCodeProcess(gProcess, &code);
  return code;
}

void RunStep(const char* step)
{
  const char* colon = std::strchr(step, ':');
  std::string verb = colon ? std::string(step, colon) : std::string(step);
  const char* value = colon ? colon + 1 : "";
  std::string text;

  if (verb == "wait") {
    if (!WaitFor([&] { return FindTop(value, nullptr); }))
      Fail("timeout", step);
    Say("window %s", value);
  } else if (verb == "waitprefix") {
    if (!WaitFor([&] { return FindTop(value, nullptr, true); }))
      Fail("timeout", step);
    Say("window %s", ReadText(gWindow).c_str());
  } else if (verb == "waitclass") {
    if (!WaitFor([&] { return FindTop(nullptr, value); }))
      Fail("timeout", step);
    Say("window %s", ReadText(gWindow).c_str());
  } else if (verb == "gone") {
    if (!WaitFor([&] { return !IsWindow(gWindow) || !IsWindowVisible(gWindow); }))
      Fail("timeout", step);
    Say("gone");
  } else if (verb == "absent") {
    HWND saved = gWindow;
    if (!WaitFor([&] { return !FindTop(value, nullptr); }))
      Fail("timeout", step);
    gWindow = saved;
    Say("absent %s", value);
  } else if (verb == "text") {
    int id = IdOf(value);
    Say("text %d %s", id, ReadEscaped(NeedControl(id, step)).c_str());
  } else if (verb == "waittext") {
    int id = SplitIdText(value, &text);
    HWND control = NeedControl(id, step);
    if (!WaitFor([&] { return ReadText(control).find(text) != std::string::npos; }))
      Fail("timeout", step);
    Say("seen %d %s", id, text.c_str());
  } else if (verb == "settext") {
    int id = SplitIdText(value, &text);
    SendMessageA(NeedControl(id, step), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  } else if (verb == "setutf8") {
    int id = SplitIdText(value, &text);
    std::string utf8;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      utf8 += static_cast<char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0],
                                                        static_cast<int>(wide.size()))));
    SendMessageW(NeedControl(id, step), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  } else if (verb == "click") {
    int id = IdOf(value);
    HWND button = NeedControl(id, step);
    if (!IsWindowEnabled(button)) {
      Say("disabled %d", id);
      return;
    }
    PostMessageA(gWindow, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  } else if (verb == "enabled") {
    int id = IdOf(value);
    Say("enabled %d %d", id, IsWindowEnabled(NeedControl(id, step)) ? 1 : 0);
  } else if (verb == "progress") {
    int id = IdOf(value);
    Say("progress %d %d", id, static_cast<int>(SendMessageA(NeedControl(id, step), PBM_GETPOS, 0, 0)));
  } else if (verb == "waitprogress") {
    int id = SplitIdText(value, &text);
    int wanted = std::atoi(text.c_str());
    HWND bar = NeedControl(id, step);
    if (!WaitFor([&] { return SendMessageA(bar, PBM_GETPOS, 0, 0) >= wanted; }))
      Fail("timeout", step);
    Say("progress %d %d", id, static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)));
  } else if (verb == "style") {
    int id = IdOf(value);
    HWND control = NeedControl(id, step);
    Say("style %d %08lx %08lx", id, static_cast<unsigned long>(GetWindowLongA(control, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(control, GWL_EXSTYLE)));
  } else if (verb == "rect") {
    int id = IdOf(value);
    HWND control = NeedControl(id, step);
    RECT r;
    GetWindowRect(control, &r);
    if (id != 0)
      MapWindowPoints(nullptr, gWindow, reinterpret_cast<POINT*>(&r), 2);
    Say("rect %d %ld %ld %ld %ld", id, r.left, r.top, r.right, r.bottom);
  } else if (verb == "client") {
    HWND window = NeedControl(0, step);
    RECT r;
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    Say("client %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
  } else if (verb == "metric") {
    int index = IdOf(value);
    Say("metric %d %d", index, GetSystemMetrics(index));
  } else if (verb == "workarea") {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(NeedControl(0, step), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& r = monitor.rcWork;
    Say("workarea %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
  } else if (verb == "focus") {
    HWND window = NeedControl(0, step);
    // The focus belongs to the program's thread; its input state is read from outside.
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    int id = -1;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) {
      if (info.hwndFocus == window)
        id = 0;
      else if (GetParent(info.hwndFocus) == window)
        id = GetDlgCtrlID(info.hwndFocus);
    }
    Say("focus %d", id);
  } else if (verb == "sel") {
    int id = IdOf(value);
    DWORD selection = static_cast<DWORD>(SendMessageA(NeedControl(id, step), EM_GETSEL, 0, 0));
    Say("sel %d %u %u", id, static_cast<unsigned>(LOWORD(selection)), static_cast<unsigned>(HIWORD(selection)));
  } else if (verb == "controls") {
    if (!gWindow)
      Fail("nowindow", step);
    EnumChildWindows(gWindow, PrintControl, reinterpret_cast<LPARAM>(gWindow));
  } else if (verb == "shot") {
    WaitForInputIdle(gProcess, gTimeoutMs);
    RECT bounds = {};
    EnumWindows(AddToBounds, reinterpret_cast<LPARAM>(&bounds));
    Say("shot %s %ld %ld %ld %ld", value, bounds.left, bounds.top, bounds.right, bounds.bottom);
    char answer[16];
    if (!std::fgets(answer, sizeof(answer), stdin))
      Fail("noanswer", step);
  } else if (verb == "cpu") {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(gProcess, &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& t) { return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000; };
    Say("cpu %lu", static_cast<unsigned long>(ms(kernel) + ms(user)));
  } else if (verb == "elapsed") {
    Say("elapsed %lu", static_cast<unsigned long>(GetTickCount() - gStartTick));
  } else if (verb == "hold") {
    Sleep(static_cast<DWORD>(std::atoi(value)));
  } else if (verb == "waitfile") {
    if (!WaitFor([&] { return GetFileAttributesA(value) != INVALID_FILE_ATTRIBUTES; }))
      Fail("timeout", step);
    Say("file %s", value);
  } else if (verb == "idle") {
    WaitForInputIdle(gProcess, gTimeoutMs);
  } else if (verb == "exit") {
    Say("exit %lu", WaitExit(step));
    CloseHandle(gProcess);
    gProcess = nullptr;
  } else {
    Fail("unknown", step);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  const char* commandLine = nullptr;
  const char* folder = nullptr;
  int first = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--timeout=", 10) == 0) {
      gTimeoutMs = static_cast<DWORD>(std::atoi(argv[i] + 10)) * 1000;
    } else if (std::strncmp(argv[i], "--cwd=", 6) == 0) {
      folder = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--answer=", 9) == 0) {
      const char* answer = argv[i] + 9;
      const char* colon = std::strrchr(answer, ':');
      if (colon)
        gAnswers.push_back({std::string(answer, colon), std::atoi(colon + 1)});
    } else if (std::strcmp(argv[i], "--run") == 0 && i + 1 < argc) {
      commandLine = argv[++i];
      first = i + 1;
      break;
    }
  }
  if (!commandLine) {
    std::fputs("usage: gui_driver [--timeout=S] [--cwd=DIR] --run \"COMMAND LINE\" STEP...\n", stderr);
    return 2;
  }

  // The program writes into the driver's own output, so a test host's lines reach the test too.
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  std::string mutableLine = commandLine;
  gStartTick = GetTickCount();
  if (!CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &info)) {
    Say("nostart %lu", GetLastError());
    return 2;
  }
  CloseHandle(info.hThread);
  gProcess = info.hProcess;
  gProcessId = info.dwProcessId;

  for (int i = first; i < argc; ++i)
    RunStep(argv[i]);
  if (gProcess) {
    Say("exit %lu", WaitExit("exit"));
    CloseHandle(gProcess);
  }
  return 0;
}
