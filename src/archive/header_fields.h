// The fields of a block header, decoded from the bytes a HeaderBuffer holds.
#pragma once

#include "archive/archive_reader.h"

// The fields of an entry or service header after its prefix, into record. False when the fixed
// fields (or the salt) run past the bytes held; the name and a service block's own data are taken
// only as far as the header holds them. An entry's names are normalised (NormalizeEntryRecord).
bool ReadEntryFields(HeaderBuffer& header, const BlockPrefix& prefix, EntryRecord& record);

// Old folder entries get their directory bits, hosts without attributes get a file's or a
// folder's, and both separators become '\' in both names.
void NormalizeEntryRecord(EntryRecord& record);
