// The system's libraries, taken from the system folder only. A library of the same name that lies
// beside the program (a download folder holds whatever else was downloaded) is never loaded in
// their place.
#pragma once
#include <windows.h>

// Makes the system folder the one place where libraries are searched for, for every library that
// the process loads from here on, the system's own loads included, where the system offers it
// (Windows 8 and later, Vista and 7 with their update). Then takes from the system folder the
// libraries that the system's libraries load later by bare name on the program's behalf (the theme
// library of the common controls, and the drawing library that the theme library resolves late), so
// that those loads find them loaded and search nowhere, also where the search cannot be restricted.
// The entry calls it first.
void SecureLibrarySearch();

// The library of that name (such as "riched20.dll") from the system folder, by its full path, with
// the libraries that it needs from the system folder too; null where it does not load.
HMODULE LoadSystemLibrary(const char* name);

// A function of kernel32, or of ntdll, that older systems lack, looked up by name so that the
// program still starts there; null where the system has none.
FARPROC KernelFunction(const char* name);
FARPROC NtFunction(const char* name);

// A function looked up, as the call that it is.
template <typename Call>
Call AsCall(FARPROC function)
{
  return reinterpret_cast<Call>(reinterpret_cast<void*>(function));
}

// Registers the window classes of the common controls (InitCommonControls) and answers their
// library, in the version that the program's manifest names, or null. The library stays loaded
// until the process ends. It is none of the program's imports, which would load it (and, under
// Wine, the theme library by bare name) before the entry runs.
HMODULE InitCommonControlClasses();
