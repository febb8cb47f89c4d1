#include "shell/start_dialog.h"

#include "core/error_reporter.h"
#include "core/string_list.h"
#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "shell/sfx_main.h"

HWND gMainWindow = nullptr;
HWND gErrorBoxOwner = nullptr;

// Until the dialog stands, the run extracts into the current folder at once.
void RunStartDialog() { ExtractSfx(gModulePath); }

void ExtractSfx(const char* path)
{
  ResetRunState();
  FileSelection selection;
  lstrcpynA(selection.Command, "X", sizeof(selection.Command));
  selection.FileMasks->AddNarrow("*");
  selection.AddArchiveName(path, nullptr);
  selection.RestoreSecurity = true;
  ExtractJob job;
  job.Run(selection);
}

void FinishAfterFatal() {}
