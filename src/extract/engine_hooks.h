// The links from the layers under the extraction engine to what they reach above them.
#pragma once

// Installs the error reporter's message texts, log and clean-up of the open files, an answer to the
// write retry question that retries nothing (the shell puts its box in its place), the archive
// reader's unpacking of service data, and a report of written files that keeps nothing (the shell
// puts its record in its place). Every program that reads archives calls it once at start, before
// anything is read or reported.
void InstallEngineHooks();
