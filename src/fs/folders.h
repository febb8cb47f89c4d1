// Operations over paths that need no open file: folders, attributes, deletion, full paths. None
// of them reports to the error reporter; callers decide what a failure means.
#pragma once
#include <cstdint>

struct LocalTimeRecord;

enum class FolderCreateResult : int32_t {
  Created = 0,
  Failed = 1,   // exists already, access denied, any other reason
  BadPath = 2,  // a parent folder is missing
};

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

FolderCreateResult CreateFolder(const char* name, const wchar_t* wideName, uint32_t attributes);
// Creates every folder along the path, at each '\' or '/'; the last component too unless skipLast.
void CreateFolderChain(const char* path, const wchar_t* widePath, bool skipLast);
// NT family only; a read-only folder is made writable for the moment and then put back. The name
// pair as for the other operations: a folder made under its wide name gets its times through it.
void SetFolderTimes(const char* name, const wchar_t* wideName, const LocalTimeRecord* modified,
                    const LocalTimeRecord* created, const LocalTimeRecord* accessed);
bool PathExists(const char* name, const wchar_t* wideName);
bool IsFolderAttributes(uint32_t attributes);
bool ClearAttributes(const char* name, const wchar_t* wideName);
// kInvalidAttributes when the path does not exist.
uint32_t ReadAttributes(const char* name, const wchar_t* wideName);
bool WriteAttributes(const char* name, const wchar_t* wideName, uint32_t attributes);
// The full path into destination (1024 bytes, may be the source); the source itself when the
// full path cannot be had or would not fit.
void ExpandFullPath(const char* source, char* destination);
bool DeleteByName(const char* name, const wchar_t* wideName);
