// Removes a folder tree made by a test, read-only and hidden entries and names outside the code
// page included. Links are left where they are: neither entered nor removed.
#pragma once
#include <string>

void RemoveTree(const std::string& path);
