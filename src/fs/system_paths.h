// The folders and the module path that the program takes from the system, in an ANSI form that
// leads to them. The system's own ANSI answers map a character outside the code page to a
// lookalike (a fullwidth 'ｄ' to 'd'), which may name another, existing place.
#pragma once
#include "core/grow_array.h"

struct _ITEMIDLIST;

// The ANSI form of a full wide path that reaches the same place: the path itself where every
// character of it survives the code page, else with each component that does not replaced by its
// short name. False where no such form exists or it does not fit size bytes; ansi then holds the
// path with '?' for each character that the code page lacks: a text for messages, which names no
// place, since no name may hold a '?'.
bool AnsiPathOf(const wchar_t* path, char* ansi, int size);

// The current folder, the module's own file and the user's temporary folder, each as AnsiPathOf
// gives it (the system's ANSI answer on the Windows 9x family, whose names are ANSI). False as
// AnsiPathOf, or with an empty text where the system gives no answer.
bool ReadCurrentFolder(char* folder, int size);
bool ReadModulePath(char* path, int size);
bool ReadTempFolder(char* folder, int size);
// The system folder (where the system's programs and libraries lie) and the Windows folder, read
// as the current folder is.
bool ReadSystemProgramFolder(char* folder, int size);
bool ReadWindowsFolder(char* folder, int size);

// The value of an environment variable, whole and terminated, as the wide call gives it (on the
// Windows 9x family the ANSI value, whose names are ANSI, widened). False where the variable is not
// set or empty.
bool ReadVariable(const char* name, GrowArray<wchar_t>* value);

// The file-system path of a shell item list (a special folder, a folder chosen in the folder
// browser), read whole through the wide call and given as AnsiPathOf gives it; false too where the
// item has no such path.
bool ReadItemListPath(const _ITEMIDLIST* items, char* path, int size);
