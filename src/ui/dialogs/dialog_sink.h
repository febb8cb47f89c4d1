// The callback set of the windowed program: log lines and progress go to the start dialog, the
// questions to its prompts.
#pragma once
#include "ui/messages.h"

UiSink& DialogSink();
