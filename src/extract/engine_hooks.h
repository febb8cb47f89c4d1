// The links from the layers under the extraction engine to what they reach above them.
#pragma once

// Installs the error reporter's message texts, log and clean-up of the open files, and the archive
// reader's unpacking of service data. Every program that reads archives calls it once at start,
// before anything is read or reported.
void InstallEngineHooks();
