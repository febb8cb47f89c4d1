#include "fs/disk_file.h"

// No file is listed yet.
void DiskFile::CleanUpAll() {}
