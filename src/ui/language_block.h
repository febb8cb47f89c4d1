// The translation block stored in the module file ahead of the archive.
#pragma once

class LanguageBlock {
public:
  // Reads the block of the module file; false when it holds none.
  bool Load(const char* modulePath);
  // Copies the translation of text (or the text itself) into out; text and out may be the same.
  void Translate(const char* text, char* out, int outSize, const char* context, char kind) const;
};

extern LanguageBlock gLanguageBlock;
