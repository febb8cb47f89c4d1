// A fresh folder per test, made the current folder while the test runs. It lies beside the test
// program, so that the child process of a death test, which re-runs the test from its start, finds
// the same one.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "support/file_tree.h"

class ScratchFolderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    GetCurrentDirectoryA(MAX_PATH, saved_);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string base = program;
    base = base.substr(0, base.rfind('\\')) + "\\fs-scratch";
    CreateDirectoryA(base.c_str(), nullptr);
    std::string name = base + "\\" + info->test_suite_name() + "_" + info->name();
    // A death test's child works in the folder its parent made and keeps what is there.
    if (std::strstr(GetCommandLineA(), "internal_run_death_test") == nullptr) {
      RemoveTree(name);
      ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr)) << name;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(name.c_str()));
    folder_ = name;
  }

  void TearDown() override { SetCurrentDirectoryA(saved_); }

  static void WriteFileText(const char* name, const std::string& text)
  {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }

  static std::string ReadFileText(const char* name)
  {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return "<missing>";
    std::string text(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
  }

  static bool Exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

  char saved_[MAX_PATH];
  std::string folder_;
};
