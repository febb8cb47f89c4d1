// A file over a system handle, and the list of the files open in the process.
#pragma once

class DiskFile {
public:
  virtual ~DiskFile() = default;
  // Closes every listed file with reports off and deletes the ones the run created (fatal end).
  static void CleanUpAll();
};
