// The service blocks that restore more of an entry's file-system state on the NT family: "ACL"
// (the security descriptor of the file or folder) and "STM" (one alternate data stream).
#pragma once
#include <windows.h>

#include <cstdint>

class ArchiveReader;
class ExtractOptions;

// Set once per process: the privileges are asked for at most once, and the system access list
// is written only when "SeSecurityPrivilege" was granted.
extern bool gPrivilegesRequested;
extern bool gSaclAllowed;

// The system calls whose effect cannot be seen from the file system everywhere (the owner and the
// system access list, the privileges): tests put recorders in their place.
struct SecurityCalls {
  decltype(&::OpenProcessToken) OpenProcessToken;
  decltype(&::LookupPrivilegeValueA) LookupPrivilegeValueA;
  decltype(&::AdjustTokenPrivileges) AdjustTokenPrivileges;
  decltype(&::GetLastError) GetLastError;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::SetFileSecurityA) SetFileSecurityA;
  decltype(&::SetFileSecurityW) SetFileSecurityW;
};
extern SecurityCalls gSecurityCalls;
extern const SecurityCalls kSystemSecurityCalls;

// Applies the service block that the reader read last to the output of the entry before it.
void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& reader, const char* name, const wchar_t* wide);
void RestoreSecurityDescriptor(ArchiveReader& reader, const char* name, const wchar_t* wide);
void RestoreAlternateStream(ArchiveReader& reader, const char* name, const wchar_t* wide);
void EnableSecurityPrivileges();
