// The temporary folder of temporary-folder mode.
#pragma once

void RemoveTempFolder();
