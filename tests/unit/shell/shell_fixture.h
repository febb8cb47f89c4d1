// Helpers of the shell's tests that touch files, programs and windows.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/fs/scratch.h"

// The folder of the test program, where the test programs of the build lie too.
inline std::string ProgramFolder()
{
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\'));
}

inline std::string CurrentFolder()
{
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  return folder;
}

// Every file and folder below root, as sorted relative paths; folders end in '\'.
inline std::vector<std::string> Listing(const std::string& root, const std::string& prefix = "")
{
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((root + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..")
      continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      names.push_back(prefix + name + "\\");
      for (const std::string& inner : Listing(root + "\\" + name, prefix + name + "\\"))
        names.push_back(inner);
    } else {
      names.push_back(prefix + name);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Calls check every 20 ms until it answers true or milliseconds pass.
template <typename Check>
bool WaitUntil(Check check, DWORD milliseconds)
{
  DWORD start = GetTickCount();
  while (!check()) {
    if (GetTickCount() - start > milliseconds)
      return false;
    Sleep(20);
  }
  return true;
}

// Watches this process's dialog windows (message boxes included) from a second thread: every one
// that becomes visible is recorded with its caption and texts and answered by pressing a button.
class DialogWatch {
public:
  struct Seen {
    std::string Caption;
    std::string BoxText;  // a message box's text
    std::string Text101;  // control 101
    bool PictureSet;      // control 102 holds a bitmap
  };

  explicit DialogWatch(int button) : button_(button), thread_([this] { Run(); }) {}
  ~DialogWatch()
  {
    stop_ = true;
    thread_.join();
  }

  std::vector<Seen> Taken()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

private:
  static std::string Text(HWND window)
  {
    if (!window)
      return "";
    char text[70000];
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

  static BOOL CALLBACK Visit(HWND window, LPARAM self)
  {
    auto* watch = reinterpret_cast<DialogWatch*>(self);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64];
    GetClassNameA(window, className, sizeof className);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || std::string(className) != "#32770")
      return TRUE;
    for (HWND done : watch->answered_)
      if (done == window)
        return TRUE;
    watch->answered_.push_back(window);
    Seen seen;
    seen.Caption = Text(window);
    seen.BoxText = Text(GetDlgItem(window, 0xFFFF));
    seen.Text101 = Text(GetDlgItem(window, 101));
    seen.PictureSet = SendDlgItemMessageA(window, 102, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
    {
      std::lock_guard<std::mutex> lock(watch->mutex_);
      watch->seen_.push_back(seen);
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(watch->button_, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, watch->button_)));
    return TRUE;
  }

  void Run()
  {
    while (!stop_) {
      EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
      Sleep(10);
    }
  }

  int button_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<HWND> answered_;
  std::thread thread_;
};
