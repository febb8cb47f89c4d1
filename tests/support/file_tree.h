// Removes a folder tree made by a test, read-only and hidden entries included.
#pragma once
#include <string>

void RemoveTree(const std::string& path);
