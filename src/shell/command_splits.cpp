#include "shell/command_splits.h"

#include <cstring>

#include "core/charset.h"
#include "fs/path_names.h"
#include "shell/saved_destination.h"
#include "shell/script.h"
#include "shell/sfx_main.h"

bool SplitSetupCommand(char* command, SetupCommand* split)
{
  if (gCommandArgs[0]) {
    int length = lstrlenA(command);
    bool space = gCommandArgs[0] != ' ';
    if (length + (space ? 1 : 0) + lstrlenA(gCommandArgs) >= kSetupCommandSize)
      return false;
    if (space)
      command[length++] = ' ';
    lstrcpyA(command + length, gCommandArgs);
  }

  split->File = command[0] == '"' ? command + 1 : command;
  split->Parameters = nullptr;
  split->Written = command;
  split->Verb = nullptr;
  for (char* p = command; *p;) {
    if (*p == '"') {
      char* close = p + 1;
      while (*close && *close != '"')
        ++close;
      if (!*close)
        break;
      // The closing quote becomes the space that splits the command.
      *close = ' ';
      p = close;
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      split->Parameters = p + 1;
      break;
    }
    if (p[1] == '/') {
      // The file is not cut here, so that a web address stays whole.
      split->Parameters = p + 1;
      break;
    }
    ++p;
  }
  // A file that ends inside a character (a lead byte left alone by the split) names none.
  const size_t fileLength = std::strlen(split->File);
  if (gLeadBytes.WholeLength(split->File, fileLength) != fileLength)
    return false;
  if (HasExtension(split->File, "inf"))
    split->Verb = "Install";
  return true;
}

void SplitTempQuestion(const char* value, char* question, char* caption)
{
  caption[0] = 0;
  // By whole characters: '@' is also the second byte of double-byte characters.
  if (!gLeadBytes.FindChar(value, ',')) {
    const char* at = gLeadBytes.FindChar(value, '@');
    if (at && at[1]) {
      CopyTextCut(caption, kScriptLineSize, at + 1);
      // The question ends before the '@', with a whole character.
      const size_t length = gLeadBytes.WholeLength(value, static_cast<size_t>(at - value));
      std::memcpy(question, value, length);
      question[length] = 0;
      return;
    }
  }
  const char* next = GetScriptField(value, question);
  GetScriptField(next, caption);
}

void PathToValueName(const char* path, char* name)
{
  lstrcpynA(name, path, kSavedPathSize);
  // By whole characters: a '\\' that is the second byte of one stays, or two defaults that differ
  // only in such a character would share one value.
  for (char* p = name; *p; p = gLeadBytes.NextChar(p)) {
    if (*p == ':' || *p == '\\' || *p == '/')
      *p = '%';
  }
}
