// The destination remembered in the registry under the script's default destination.
#pragma once

// Stores the destination that Install used.
void SaveDestination(const char* destination);
// Replaces the path (1024 bytes), in place, by the destination saved under its name.
void LoadSavedDestination(char* path);
