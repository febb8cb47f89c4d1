// What the archive reader takes from the run's options, which carry it: the shared-open flag copied
// when the reader is made, and the password that the header-password prompt writes.
#pragma once

struct ReaderOptions {
  ReaderOptions() = default;
  // Wipes the record: it may hold a password.
  ~ReaderOptions();
  ReaderOptions(const ReaderOptions&) = delete;
  ReaderOptions& operator=(const ReaderOptions&) = delete;

  char Password[128] = {};
  bool OpenShared = false;
};
