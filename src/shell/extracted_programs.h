// The programs that this run extracted into the destination, known by identity. A program that lies
// in the self-extractor's own folder (a download folder, which holds whatever else was downloaded)
// is started only where this run put it there. Kept are only the files whose names the script's
// Setup commands can name, one identity for each form of such a name, so that the record does not
// grow with the entries of the archive.
#pragma once

// Forgets what was kept, then notes the names that the Setup commands of the script can name (in
// each form that the program lookup tries); a null script notes none. Called before the
// extraction, when the script is known.
void NoteSetupNames(const char* script);

// The engine's report of a file written whole: its open handle, its path as the engine gave it and
// its wide form where that was used. Its identity is kept where it was written into the current
// folder, the destination, under a name noted (in place of what was kept under that name before).
void KeepExtractedFile(void* handle, const char* path, const wchar_t* widePath);

// Whether the file is the one that this run extracted last under its name (a name noted).
bool WasExtracted(const char* file);
