#include "shell/saved_destination.h"

// Stand-ins until the saved destination lands: nothing is stored, so nothing replaces the path.
void SaveDestination(const char*) {}

void LoadSavedDestination(char*) {}
