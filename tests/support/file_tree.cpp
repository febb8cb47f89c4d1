#include "support/file_tree.h"

#include <windows.h>

namespace {

// Wide names, so that names outside the code page and paths past MAX_PATH go too. A link is
// neither entered nor removed: the system would act on its target.
void RemoveTreeW(const std::wstring& path)
{
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring entry = data.cFileName;
      if (entry == L"." || entry == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      std::wstring full = path + L"\\" + entry;
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTreeW(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const std::string& path)
{
  wchar_t wide[MAX_PATH * 4];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH * 4))
    RemoveTreeW(wide);
}

std::string DeepName(size_t length)
{
  std::string name;
  for (char letter = 'a'; name.size() + 96 < length; ++letter)
    name += std::string(95, letter) + "\\";
  return name + std::string(length - name.size(), 'z');
}
