// The callback set in force until the start dialog's log pane and prompts stand: log lines go to
// the process's standard output, error lines prefixed "error: "; the overwrite prompt answers 'N',
// the password and next-volume prompts are cancelled.
#pragma once
#include "ui/messages.h"

UiSink& ProvisionalSink();
