#include "shell/temp_folder.h"

// No temporary folder is made yet.
void RemoveTempFolder() {}
