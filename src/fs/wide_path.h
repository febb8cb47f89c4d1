// Wide paths of any length in a growing buffer, and the long form in which the wide calls take
// them.
#pragma once
#include "core/grow_array.h"

// A terminated wide text whose Count includes the terminator.
using WideText = GrowArray<wchar_t>;

int WideLength(const WideText& text);
void SetWide(WideText* text, const wchar_t* source, int length);
void AppendWide(WideText* text, const wchar_t* tail);
void CutWide(WideText* text, int length);
// folder, a separator unless it ends in one, and name.
void AppendWideName(WideText* path, const wchar_t* name);
bool SameWide(const WideText& a, const WideText& b);

// The form of a full path ("C:\dir", "\\server\share\dir") in which the wide calls take it past
// MAX_PATH and as it stands: "\\?\C:\dir" or "\\?\UNC\server\share\dir". A path in that form
// already, or a device path ("\\.\"), stays as it is.
void LongFormOf(const wchar_t* full, int length, WideText* path);

// A wide name in the long form: a name in that form already, or a device path, exactly as it
// stands, so that a trailing dot or space and a pattern "*." keep their meaning; any other name by
// its full path (the current folder's or drive's in front of a relative one), where that path is at
// least minimum characters long. False where the name keeps its own form: its full path is
// shorter, or the system gives none.
bool LongPathOf(const wchar_t* name, int minimum, WideText* path);
