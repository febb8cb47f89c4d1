#include "shell/real_place.h"

#include "fs/wide_path.h"

namespace {

// Reparse tags whose bit 29 is set stand for another name: symbolic links, junctions, mount points.
constexpr DWORD kNameSurrogateBit = 0x20000000;

bool IsDotEntry(const wchar_t* name)
{
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Whether length characters of text equal the terminated name.
bool SameName(const wchar_t* text, int length, const wchar_t* name)
{
  int i = 0;
  while (i < length && name[i] && text[i] == name[i])
    ++i;
  return i == length && name[i] == 0;
}

int NameLength(const wchar_t* name)
{
  int length = 0;
  while (name[length])
    ++length;
  return length;
}

// Whether a name, as the system lists it, can read like another name in a final path: one that
// ends in a dot or a space (dropped there), holds a backslash (read as a separator) or a
// character that stands for undecodable bytes.
bool ReadsLikeAnother(const wchar_t* name)
{
  const int length = NameLength(name);
  if (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
    return true;
  for (int i = 0; i < length; ++i) {
    if (name[i] == L'\\' || name[i] == 0xFFFD)
      return true;
  }
  return false;
}

// Whether the listed name could read as name (length characters) in a final path, or as name
// followed by more of the path.
bool IsTwinOf(const wchar_t* listed, const wchar_t* name, int length)
{
  int i = 0;
  while (i < length && listed[i] && listed[i] == name[i])
    ++i;
  if (i < length)
    return false;
  if (listed[i] == L'\\')
    return true;
  while (listed[i] == L'.' || listed[i] == L' ')
    ++i;
  return listed[i] == 0;
}

// Lists the folder at path (a long path) and calls visit with each name but "." and ".."; visit
// answers false to stop. False where the folder cannot be listed.
template <typename Visit>
bool ListNames(const wchar_t* path, Visit visit)
{
  WideText pattern;
  SetWide(&pattern, path, NameLength(path));
  AppendWideName(&pattern, L"*");
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.Buffer, &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  bool going = true;
  do {
    if (!IsDotEntry(found.cFileName))
      going = visit(found.cFileName);
  } while (going && FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

// Whether the folder at path (a long path) holds name (length characters) once and no other name
// that could read like it.
bool HoldsNameOnce(const wchar_t* path, const wchar_t* name, int length)
{
  int same = 0;
  bool twin = false;
  const bool listed = ListNames(path, [&](const wchar_t* listedName) {
    if (SameName(name, length, listedName))
      ++same;
    else if (IsTwinOf(listedName, name, length))
      twin = true;
    return !twin;
  });
  return listed && same == 1 && !twin;
}

// Where the first component after the root of a full path begins: after "X:\" or after
// "\\server\share\"; 0 for a path of neither form.
int RootLength(const WideText& path)
{
  const wchar_t* text = path.Buffer;
  if (WideLength(path) >= 3 && text[1] == L':' && text[2] == L'\\')
    return 3;
  if (text[0] != L'\\' || text[1] != L'\\')
    return 0;
  int separators = 0;
  for (int i = 2; i < WideLength(path); ++i) {
    if (text[i] == L'\\' && ++separators == 2)
      return i + 1;
  }
  return 0;
}

// Whether no other place can read as the full path: every folder on its way holds the next
// component once and nothing that could read like it.
bool NamesOnePlace(const WideText& path)
{
  const int root = RootLength(path);
  if (root == 0)
    return false;
  WideText folder;
  for (int start = root; start < WideLength(path);) {
    int end = start;
    while (end < WideLength(path) && path.Buffer[end] != L'\\')
      ++end;
    LongFormOf(path.Buffer, start, &folder);
    if (end == start || !HoldsNameOnce(folder.Buffer, path.Buffer + start, end - start))
      return false;
    start = end + 1;
  }
  return true;
}

bool SameIdentity(const wchar_t* a, const wchar_t* b)
{
  FileIdentity first, second;
  return gLinkCalls.ReadIdentity("", a, false, &first) && gLinkCalls.ReadIdentity("", b, false, &second) &&
         SameFile(first, second);
}

bool ReadSystemReparsePoint(const wchar_t* name, DWORD attributes, DWORD* tag)
{
  *tag = 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return false;
  // Opened as itself, which leaves a file kept online where it is.
  using TagCall = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
  const auto call = reinterpret_cast<TagCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  HANDLE file = call ? CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (file != INVALID_HANDLE_VALUE) {
    struct {
      DWORD Attributes;
      DWORD Tag;
    } information = {};
    constexpr int kAttributeTagInformation = 9;
    if (call(file, kAttributeTagInformation, &information, sizeof information))
      *tag = information.Tag;
    CloseHandle(file);
  }
  return true;
}

}  // namespace

const LinkCalls kSystemLinkCalls = {
    ReadIdentity,
    ReadFinalPath,
    ReadSystemReparsePoint,
    [](const wchar_t* name) { return RemoveDirectoryW(name) != 0; },
    [](const wchar_t* name) { return DeleteFileW(name) != 0; },
};
LinkCalls gLinkCalls = kSystemLinkCalls;

bool IsLinkEntry(const wchar_t* name, DWORD attributes)
{
  DWORD tag = 0;
  if (attributes == INVALID_FILE_ATTRIBUTES || !gLinkCalls.ReadReparsePoint(name, attributes, &tag))
    return false;
  return tag == 0 || (tag & kNameSurrogateBit) != 0;
}

FolderPlace::FolderPlace(const wchar_t* path) : checks_(CanReadFinalPaths()), trusted_(false), plainNames_(-1)
{
  if (!checks_)
    return;
  ReadPlace(path);
  trusted_ = trusted_ && NamesOnePlace(path_);
}

FolderPlace::FolderPlace(const FolderPlace& parent, const wchar_t* path, int parentLength)
    : checks_(parent.checks_), trusted_(false), plainNames_(-1)
{
  if (!checks_ || !parent.trusted_)
    return;
  ReadPlace(path);
  if (!trusted_)
    return;
  // The final path of a folder that lies in the parent is the parent's with the name appended.
  const wchar_t* name = path + parentLength;
  while (*name == L'\\')
    ++name;
  WideText expected;
  SetWide(&expected, parent.path_.Buffer, WideLength(parent.path_));
  AppendWideName(&expected, name);
  WideText parentPath;
  SetWide(&parentPath, path, parentLength);
  trusted_ = SameWide(expected, path_) && parent.NameIsOnlyOne(parentPath.Buffer, name);
}

void FolderPlace::ReadPlace(const wchar_t* path)
{
  WideText longForm;
  trusted_ = gLinkCalls.ReadFinalPath("", path, &path_);
  if (trusted_) {
    LongFormOf(path_.Buffer, WideLength(path_), &longForm);
    trusted_ = SameIdentity(path, longForm.Buffer);
  }
}

bool FolderPlace::NameIsOnlyOne(const wchar_t* path, const wchar_t* name) const
{
  if (plainNames_ < 0) {
    bool plain = true;
    const bool listed = ListNames(path, [&](const wchar_t* listedName) {
      plain = !ReadsLikeAnother(listedName);
      return plain;
    });
    plainNames_ = listed && plain ? 1 : 0;
  }
  return plainNames_ == 1 || HoldsNameOnce(path, name, NameLength(name));
}

bool FolderPlace::LiesHere(const wchar_t* entry, const wchar_t* found) const
{
  if (!checks_)
    return true;
  WideText reached;
  if (!trusted_ || !gLinkCalls.ReadFinalPath("", entry, &reached))
    return false;
  WideText expected;
  SetWide(&expected, path_.Buffer, WideLength(path_));
  AppendWideName(&expected, found);
  return SameWide(expected, reached);
}
