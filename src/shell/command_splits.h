// The splits of script values that the work of three commands makes: a Setup command into the
// file to open and its parameters, a TempMode value into its question and caption, a default
// destination into the name of its saved value: plain text work, apart from the system calls of
// the commands.
#pragma once
#include "shell/script.h"
#include "shell/sfx_main.h"

// The command buffer of one launch: a script value with the command line's arguments after it.
constexpr int kSetupCommandSize = kScriptLineSize + kCommandArgsSize;

// A command split for its launch; the texts lie inside the command buffer.
struct SetupCommand {
  char* File;
  // Null when the command has none.
  char* Parameters;
  // The command as written from its first character, cut where the file was cut: the file of the
  // second attempt, which lets the shell report why it could not start the first, when the first
  // gave the file as written.
  char* Written;
  // "Install" for a setup information file, else null.
  const char* Verb;
};

// Appends the command line's arguments to the command (kSetupCommandSize bytes) and splits it in
// place. False, with nothing split, when command and arguments together do not fit (a script value
// always leaves them room); false too when the file ends inside a character, which names no file.
bool SplitSetupCommand(char* command, SetupCommand* split);

// The question and its caption (each 4096 bytes) of a TempMode value: "question@caption", or the
// fields "question,caption", found by whole characters. The question keeps its escapes.
void SplitTempQuestion(const char* value, char* question, char* caption);

// The registry value name of a default destination: ':', '\' and '/' become '%', character by
// character (name: 1024 bytes).
void PathToValueName(const char* path, char* name);
