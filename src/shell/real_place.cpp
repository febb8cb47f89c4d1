#include "shell/real_place.h"

#include "fs/file_identity.h"
#include "fs/folders.h"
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

// The same for a folder open as folder, listed through a handle of its own.
template <typename Visit>
bool ListNamesOf(HANDLE folder, Visit visit)
{
  HANDLE again = OpenAgain(folder, EntryUse::Passage);
  if (!again)
    return false;
  const HandleCloser closer(again);
  FolderListing listing(again, nullptr);
  while (listing.Next()) {
    if (!visit(listing.Name()))
      return true;
  }
  return listing.Ended();
}

// Whether the names that list gives hold name (length characters) once and no other name that
// could read like it.
template <typename List>
bool HoldsNameOnce(List list, const wchar_t* name, int length)
{
  int same = 0;
  bool twin = false;
  const bool listed = list([&](const wchar_t* listedName) {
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
    const auto list = [&](auto visit) { return ListNames(folder.Buffer, visit); };
    if (end == start || !HoldsNameOnce(list, path.Buffer + start, end - start))
      return false;
    start = end + 1;
  }
  return true;
}

// The settable attributes, which a write of the basic information takes.
constexpr uint32_t kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsLinkTag(uint32_t tag) { return tag == 0 || (tag & kNameSurrogateBit) != 0; }

}  // namespace

const LinkCalls kSystemLinkCalls = {
    OpenEntry,
    ReadEntryFacts,
    [](HANDLE entry, GrowArray<wchar_t>* path) { return ReadFinalPathOf(entry, path); },
    MarkForDeletion,
    WriteEntryAttributes,
};
LinkCalls gLinkCalls = kSystemLinkCalls;

EntryKind JudgeEntry(uint32_t listedAttributes, const EntryFacts& facts)
{
  const bool reparsePoint = (facts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (reparsePoint && IsLinkTag(facts.ReparseTag))
    return EntryKind::Link;
  // A reparse point in the listing that opened as none: a link that the system followed.
  if ((listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !reparsePoint)
    return EntryKind::Stays;
  const bool folder = IsFolderAttributes(facts.Attributes);
  if (folder != IsFolderAttributes(listedAttributes))
    return EntryKind::Stays;
  return folder ? EntryKind::Folder : EntryKind::File;
}

bool MarkEntryForDeletion(HANDLE entry, const EntryFacts& facts)
{
  const long status = gLinkCalls.MarkForDeletion(entry, true);
  if (status == 0)
    return true;
  if (!IsUnsupported(status))
    return false;
  const uint32_t attributes = facts.Attributes & kSettableAttributes;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !gLinkCalls.WriteAttributes(entry, attributes & ~FILE_ATTRIBUTE_READONLY))
    return false;
  const bool marked = gLinkCalls.MarkForDeletion(entry, false) == 0;
  if (readOnly && (!marked || facts.Links > 1))
    gLinkCalls.WriteAttributes(entry, attributes);
  return marked;
}

FolderPlace::FolderPlace(HANDLE folder)
    : checks_(CanReadFinalPaths()), read_(false), trusted_(false), plainNames_(-1)
{
  if (!checks_)
    return;
  ReadPlace(folder);
  trusted_ = trusted_ && NamesOnePlace(path_);
}

FolderPlace::FolderPlace(const FolderPlace& parent, HANDLE parentFolder, HANDLE folder, const wchar_t* name)
    : checks_(parent.checks_), read_(false), trusted_(false), plainNames_(-1)
{
  if (!checks_ || !parent.trusted_)
    return;
  ReadPlace(folder);
  if (!trusted_)
    return;
  // The final path of a folder that lies in the parent is the parent's with the name appended.
  WideText expected;
  SetWide(&expected, parent.path_.Buffer, WideLength(parent.path_));
  AppendWideName(&expected, name);
  trusted_ = SameWide(expected, path_) && parent.NameIsOnlyOne(parentFolder, name);
}

void FolderPlace::ReadPlace(HANDLE folder)
{
  read_ = gLinkCalls.ReadFinalPath(folder, &path_);
  if (!read_)
    return;
  // The path leads back to the folder: opened by its text, it reaches the same file.
  WideText longForm;
  LongFormOf(path_.Buffer, WideLength(path_), &longForm);
  EntryFacts facts;
  FileIdentity reached;
  trusted_ = gLinkCalls.ReadFacts(folder, &facts) && ReadIdentity("", longForm.Buffer, false, &reached) &&
             SameFile(facts.Identity, reached);
}

bool FolderPlace::NameIsOnlyOne(HANDLE folder, const wchar_t* name) const
{
  if (plainNames_ < 0) {
    bool plain = true;
    const bool listed = ListNamesOf(folder, [&](const wchar_t* listedName) {
      plain = !ReadsLikeAnother(listedName);
      return plain;
    });
    plainNames_ = listed && plain ? 1 : 0;
  }
  const auto list = [&](auto visit) { return ListNamesOf(folder, visit); };
  return plainNames_ == 1 || HoldsNameOnce(list, name, NameLength(name));
}

bool FolderPlace::LiesHere(HANDLE entry, const wchar_t* name) const
{
  if (!checks_)
    return true;
  WideText reached;
  if (!trusted_ || !gLinkCalls.ReadFinalPath(entry, &reached))
    return false;
  WideText expected;
  SetWide(&expected, path_.Buffer, WideLength(path_));
  AppendWideName(&expected, name);
  return SameWide(expected, reached);
}
