#include "ui/language_block.h"

#include <windows.h>

LanguageBlock gLanguageBlock;

// No translation block is read yet: texts stay as loaded.
bool LanguageBlock::Load(const char*) { return false; }

void LanguageBlock::Translate(const char* text, char* out, int outSize, const char*, char) const
{
  if (out != text && outSize > 0)
    lstrcpynA(out, text, outSize);
}
