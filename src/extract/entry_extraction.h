// The extraction of one archive entry (ExtractJob::ProcessEntry) and the helpers it needs.
#pragma once
#include <cstdint>

class ExtractStream;

// Copies a stored entry: the whole packed part is read, never more than unpackedSize written, and
// never more than was read. The size is unsigned, as the format gives it: one of 2^63 or more is
// a large size, not a negative count.
void CopyStoredData(ExtractStream& stream, uint64_t unpackedSize);

// The ANSI form of a wide name, refusing lookalike substitutes: fullwidth dots and slashes must
// not turn into path syntax. False when a character has no exact ANSI form or the text does not
// fit.
bool WideToAnsiExact(const wchar_t* wide, char* ansi, int capacity);

// An entry name (already stripped of its unsafe prefix) that is empty or whose dot components
// lead back to the destination folder or above: such a name would act on the destination itself.
bool NamesDestinationItself(const char* name);
bool NamesDestinationItselfW(const wchar_t* name);
