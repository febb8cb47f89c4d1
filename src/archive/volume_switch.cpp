#include "archive/archive_reader.h"

// Multi-volume sets are not followed yet: a continued entry ends as a missing volume, and the
// reader stays on the volume it has.
bool ArchiveReader::SwitchToNextVolume(ExtractStream*, char) { return false; }
