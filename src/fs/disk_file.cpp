#include "fs/disk_file.h"

// No file is listed yet.
bool DiskFile::CleanUpAll() { return true; }
