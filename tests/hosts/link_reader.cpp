// Reads shortcut files back through the shell link object and prints their fields.
//
//   link_reader.exe CSIDL RELATIVE...
//
// Prints "folder PATH" for the special folder, then for each shortcut (a path relative to that
// folder) either "missing RELATIVE" or the lines "link RELATIVE", "path ...", "arguments ...",
// "description ...", "icon ... INDEX" and "workdir ...".
#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Print(const char* key, const std::string& value) { std::printf("%s %s\n", key, value.c_str()); }

void ReadLink(IShellLinkA* link, const std::string& folder, const char* relative)
{
  std::string file = folder + "\\" + relative;
  IPersistFile* persist = nullptr;
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
  if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES ||
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) != S_OK) {
    Print("missing", relative);
    return;
  }
  if (persist->Load(wide, STGM_READ) != S_OK) {
    Print("unreadable", relative);
    persist->Release();
    return;
  }
  persist->Release();
  char text[MAX_PATH];
  Print("link", relative);
  text[0] = 0;
  link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
  Print("path", text);
  text[0] = 0;
  link->GetArguments(text, MAX_PATH);
  Print("arguments", text);
  text[0] = 0;
  link->GetDescription(text, MAX_PATH);
  Print("description", text);
  text[0] = 0;
  int index = -1;
  link->GetIconLocation(text, MAX_PATH, &index);
  Print("icon", std::string(text) + " " + std::to_string(index));
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH);
  Print("workdir", text);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fputs("usage: link_reader CSIDL RELATIVE...\n", stderr);
    return 2;
  }
  char folder[MAX_PATH] = "";
  LPITEMIDLIST items = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, std::atoi(argv[1]), &items) != S_OK || !SHGetPathFromIDListA(items, folder))
    return 1;
  CoTaskMemFree(items);
  Print("folder", folder);
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK)
    return 1;
  for (int i = 2; i < argc; ++i)
    ReadLink(link, folder, argv[i]);
  link->Release();
  CoUninitialize();
  return 0;
}
