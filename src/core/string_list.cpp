/*
 * Stores strings back to back in Narrow and their optional wide twins back to back in Wide, with
 * TwinOffsets naming the narrow offsets that have a twin. Next walks both arrays with separate
 * read offsets. It pairs a twin with a string by comparing the current narrow offset with the next
 * entry of TwinOffsets. Add only appends, so those entries rise, and Next can move TwinIndex one
 * step at a time.
 */
#include "core/string_list.h"

#include <cstring>
#include <cwchar>

namespace {

int32_t CountWithTerminator(size_t length)
{
  // Adding the terminator to a length at or past kGrowArrayMaxBytes would overflow the int32
  // count, so such a length ends the run as out of memory.
  if (length >= static_cast<size_t>(kGrowArrayMaxBytes))
    gErrorReporter.OutOfMemory();
  return static_cast<int32_t>(length + 1);
}

template <typename C>
bool PointsInto(const C* p, const GrowArray<C>& array)
{
  // Checks against Capacity rather than Count, so a pointer anywhere in the allocated block is
  // caught.
  return array.Buffer && p >= array.Buffer && p < array.Buffer + array.Capacity;
}

template <typename C>
void CopyCut(C* target, const C* source, size_t length, int32_t n)
{
  // Keeps at most n - 1 characters. With n = 4 and "hello", the target gets "hel" and its
  // terminator. n must be at least 1, which NextInto checks before calling.
  size_t kept = length < static_cast<size_t>(n - 1) ? length : static_cast<size_t>(n - 1);
  std::memcpy(target, source, kept * sizeof(C));
  target[kept] = 0;
}

}  // namespace

DualStringList::DualStringList() { Clear(); }

void DualStringList::Clear()
{
  Restart();
  Narrow.Clear();
  Wide.Clear();
  TwinOffsets.Clear();
  StringCount = 0;
}

void DualStringList::Restart()
{
  NarrowReadOffset = 0;
  WideReadOffset = 0;
  TwinIndex = 0;
}

int32_t DualStringList::Add(const char* text, const wchar_t* wide)
{
  // A string handed out by Next may be added again; growing would free what it points to.
  int32_t textInside = PointsInto(text, Narrow) ? static_cast<int32_t>(text - Narrow.Buffer) : -1;
  int32_t wideInside = wide && PointsInto(wide, Wide) ? static_cast<int32_t>(wide - Wide.Buffer) : -1;

  int32_t offset = Narrow.Count;
  int32_t size = CountWithTerminator(std::strlen(text));
  Narrow.Append(size);
  // Append may have moved the block, so the saved index finds the source again in the new storage.
  if (textInside >= 0)
    text = Narrow.Buffer + textInside;
  std::memcpy(Narrow.Buffer + offset, text, static_cast<size_t>(size));

  // A null or empty twin adds nothing to Wide or TwinOffsets, so Next reports that string as
  // having none.
  if (wide && wide[0]) {
    TwinOffsets.Append(1);
    TwinOffsets[TwinOffsets.Count - 1] = offset;
    int32_t wideEnd = Wide.Count;
    int32_t wideSize = CountWithTerminator(std::wcslen(wide));
    Wide.Append(wideSize);
    if (wideInside >= 0)
      wide = Wide.Buffer + wideInside;
    std::memcpy(Wide.Buffer + wideEnd, wide, static_cast<size_t>(wideSize) * sizeof(wchar_t));
  }

  ++StringCount;
  return offset;
}

int32_t DualStringList::AddNarrow(const char* text) { return Add(text, nullptr); }

bool DualStringList::Next(char** text, wchar_t** wide)
{
  // The unsigned comparison also treats a negative offset as past the end.
  if (static_cast<uint32_t>(NarrowReadOffset) >= static_cast<uint32_t>(Narrow.Count)) {
    *text = nullptr;
    return false;
  }
  *text = Narrow.Buffer + NarrowReadOffset;

  // A string without a twin leaves TwinIndex and WideReadOffset where they are.
  if (TwinIndex < TwinOffsets.Count && TwinOffsets[TwinIndex] == NarrowReadOffset) {
    ++TwinIndex;
    wchar_t* twin = Wide.Buffer + WideReadOffset;
    if (wide)
      *wide = twin;
    WideReadOffset += static_cast<int32_t>(std::wcslen(twin)) + 1;
  } else if (wide) {
    *wide = nullptr;
  }

  // Moves past the string and its NUL: "ab" at offset 0 puts the next read at 3.
  NarrowReadOffset += static_cast<int32_t>(std::strlen(*text)) + 1;
  return true;
}

char* DualStringList::NextNarrow()
{
  char* text;
  // At the end Next sets text to null, so null is returned.
  Next(&text, nullptr);
  return text;
}

bool DualStringList::NextInto(char* text, wchar_t* wide, int32_t n)
{
  if (!text || n <= 0)
    return false;
  char* nextText;
  wchar_t* nextWide = nullptr;
  if (!Next(&nextText, &nextWide))
    return false;
  CopyCut(text, nextText, std::strlen(nextText), n);
  if (wide) {
    if (nextWide)
      CopyCut(wide, nextWide, std::wcslen(nextWide), n);
    else
      wide[0] = 0;
  }
  return true;
}
