// Tells what the Wine environment of the tests gives a program, for the tests that check it
// (e2e/test_wine_environment.py):
//
//   wine_probe.exe mkdir UNIT...   creates a folder in the current folder by its wide name, given as
//                                  UTF-16 code units in hexadecimal, so that no code page converts it
//                                  on the way; exit code 0, or 1 after printing the system's error
//   wine_probe.exe crash           ends with an access violation
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
  if (argc >= 3 && std::strcmp(argv[1], "mkdir") == 0) {
    std::wstring name;
    for (int i = 2; i < argc; ++i)
      name += static_cast<wchar_t>(std::strtoul(argv[i], nullptr, 16));
    if (CreateDirectoryW(name.c_str(), nullptr))
      return 0;
    std::printf("CreateDirectoryW failed with error %lu\n", GetLastError());
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  std::fprintf(stderr, "usage: wine_probe.exe mkdir UNIT... | crash\n");
  return 2;
}
