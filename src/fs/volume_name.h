// The name of the next volume of a multi-volume archive.
#pragma once

// Turns the name in its 1024-byte buffer into the next volume's name: the old scheme numbers the
// extension ('.zef', '.z00', '.z01', ...), the new one a digit group in the name ('part1',
// 'part2', ...). False, with the name unchanged, when the next name would not fit the buffer or
// no extension can be formed (a name that ends in a lone lead byte of a double-byte code page).
bool AdvanceVolumeName(char* name, bool oldNumbering);

// The character that the new scheme steps first.
char* LocateVolumeDigit(char* name);
