// Whether an archive entry's stored path is selected by a file mask.
#pragma once
#include <cstdint>

// How a mask's folder part is related to the name's folder part.
enum class NameMatchMode : uint16_t {
  NamesOnly = 0,             // only the name parts are compared
  FolderPrefixWhenWild = 4,  // the mask may name the entry, a folder above it, or a folder prefix
};

// One wildcard ('*', '?', the DOS rules for '.') against one name, without regard to case.
bool WildcardMatch(const char* wildcard, const char* name);

// A whole mask, perhaps with a folder part, against a whole stored path. A name part that begins
// with the reserved prefix "__zef_" is matched only by a mask that names its path or folder.
bool MaskMatchesName(const char* mask, const char* name, NameMatchMode mode);

// Locale-aware comparisons without regard to case; 0 means equal.
int32_t CompareNameNoCase(const char* a, const char* b);
int32_t CompareNameNoCaseN(const char* a, const char* b, int32_t n);
