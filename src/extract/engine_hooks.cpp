/*
 * Connects the engine's error, log and file hooks to this program's functions and gives the
 * archive reader a way to unpack service blocks. Stored service data is copied straight through.
 * Other methods decode with a decoder made for that block alone, so the job's decoder state is
 * untouched.
 */
#include "extract/engine_hooks.h"

#include <new>

#include "archive/archive_reader.h"
#include "core/error_reporter.h"
#include "core/memory.h"
#include "decode/lz29_decoder.h"
#include "extract/entry_extraction.h"
#include "extract/extract_job.h"
#include "fs/disk_file.h"
#include "ui/messages.h"

namespace {

// The decoder of one service block with a window of its own: the job's decoder keeps the state
// that the next solid entry continues from.
class ServiceDecoder {
public:
  explicit ServiceDecoder(ExtractStream& stream)
  {
    // The decoder lives in MemAlloc memory through placement new, so the destructor is called by
    // hand before MemFree.
    void* memory = MemAlloc(sizeof(Lz29Decoder));
    if (!memory)
      gErrorReporter.OutOfMemory();
    Decoder = new (memory) Lz29Decoder(stream);
    Decoder->SetWindow();
  }
  ~ServiceDecoder()
  {
    Decoder->~Lz29Decoder();
    MemFree(Decoder);
  }
  ServiceDecoder(const ServiceDecoder&) = delete;
  ServiceDecoder& operator=(const ServiceDecoder&) = delete;

  Lz29Decoder* Decoder;
};

void UnpackServiceData(ExtractStream& stream, uint8_t method, uint8_t version, uint32_t size)
{
  if (method == kMethodStored) {
    CopyStoredData(stream, size);
    return;
  }
  ServiceDecoder decoder(stream);
  // Output is capped at the service data's size, and the block is decoded as not solid.
  decoder.Decoder->DestinationSize = size;
  decoder.Decoder->DecodeFile(version, false);
}

}  // namespace

void InstallEngineHooks()
{
  gErrorHooks.LoadText = LoadText;
  gErrorHooks.NotifyError = NotifyError;
  gErrorHooks.LogError = LogError;
  gErrorHooks.CloseFiles = [] { DiskFile::CleanUpAll(); };
  gErrorHooks.AskWriteRetry = NoWriteRetry;
  gArchiveReaderHooks.UnpackServiceData = UnpackServiceData;
  // Reports of written files are dropped.
  gExtractJobHooks.FileWritten = [](void*, const char*, const wchar_t*) {};
}
