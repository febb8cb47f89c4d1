// What a script's Delete commands hand on, run on their own: the tests of other code pages see
// through it which names reach the deletion.
#pragma once
#include <string>
#include <vector>

#include "shell/script.h"

// Runs the Delete pass of script with the deletion replaced by a record of its values.
inline std::vector<std::string> DeletedBy(const char* script)
{
  static std::vector<std::string> deleted;
  deleted.clear();
  const ScriptActions saved = gScriptActions;
  gScriptActions.DeleteFiles = [](const char* value) { deleted.push_back(value); };
  ProcessScript(nullptr, script, ScriptPass::DeleteFiles);
  gScriptActions = saved;
  return deleted;
}
