// The floor of an extraction run: writes a tree, held whole in one image file, with only the system
// calls that any extractor makes for each entry (create the folder or the file, write the data,
// set the time, close, set the attributes). The whole-run benchmark times the self-extractor
// against it on the same tree.
//
//   floor_writer.exe IMAGE
//
// IMAGE is a sequence of records, little-endian: kind (1 byte: 0 file, 1 folder), name length
// (2 bytes), the ANSI name with backslashes, relative to the current folder, attributes (4 bytes),
// modification time (8 bytes, a UTC FILETIME), data size (4 bytes) and the data. Folders come
// before what they hold. Exit code 0, or 1 at the first call that fails.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct ImageReader {
  const uint8_t* At;
  const uint8_t* End;

  bool Take(void* out, size_t n)
  {
    if (static_cast<size_t>(End - At) < n)
      return false;
    std::memcpy(out, At, n);
    At += n;
    return true;
  }
};

int Fail(const char* what, const char* name)
{
  std::fprintf(stderr, "floor_writer: %s failed for %s (error %lu)\n", what, name, GetLastError());
  return 1;
}

int WriteTree(ImageReader& image)
{
  char name[1024];
  while (image.At < image.End) {
    uint8_t kind = 0;
    uint16_t nameLength = 0;
    uint32_t attributes = 0;
    uint32_t size = 0;
    FILETIME modified;
    if (!image.Take(&kind, 1) || !image.Take(&nameLength, 2) || nameLength >= sizeof name ||
        !image.Take(name, nameLength) || !image.Take(&attributes, 4) || !image.Take(&modified, 8) ||
        !image.Take(&size, 4) || static_cast<size_t>(image.End - image.At) < size) {
      std::fprintf(stderr, "floor_writer: the image is damaged\n");
      return 1;
    }
    name[nameLength] = 0;
    const uint8_t* data = image.At;
    image.At += size;

    if (kind == 1) {
      if (!CreateDirectoryA(name, nullptr))
        return Fail("CreateDirectoryA", name);
      if (!SetFileAttributesA(name, attributes))
        return Fail("SetFileAttributesA", name);
      HANDLE folder = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder == INVALID_HANDLE_VALUE)
        return Fail("CreateFileA (folder)", name);
      SetFileTime(folder, nullptr, nullptr, &modified);
      CloseHandle(folder);
      continue;
    }

    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return Fail("CreateFileA", name);
    DWORD written = 0;
    if (size > 0 && (!WriteFile(file, data, size, &written, nullptr) || written != size))
      return Fail("WriteFile", name);
    if (!SetFileTime(file, nullptr, nullptr, &modified))
      return Fail("SetFileTime", name);
    if (!CloseHandle(file))
      return Fail("CloseHandle", name);
    if (!SetFileAttributesA(name, attributes))
      return Fail("SetFileAttributesA", name);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_writer.exe IMAGE\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fail("CreateFileA", argv[1]);
  const DWORD size = GetFileSize(file, nullptr);
  auto* bytes = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size ? size : 1));
  DWORD read = 0;
  if (!bytes || !ReadFile(file, bytes, size, &read, nullptr) || read != size)
    return Fail("ReadFile", argv[1]);
  CloseHandle(file);
  ImageReader image = {bytes, bytes + size};
  return WriteTree(image);
}
