// Folder trees made by tests: removing one, and the names of deep ones.
#pragma once
#include <cstddef>
#include <string>

// Removes a folder tree made by a test, read-only and hidden entries and names outside the code
// page included. Links are left where they are: neither entered nor removed.
void RemoveTree(const std::string& path);

// A relative name of exactly length characters: folders of 95 letters, each letter telling its
// depth, then the rest as the last component. Below any folder it passes MAX_PATH from about 200.
std::string DeepName(size_t length);
