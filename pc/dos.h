// DOS services (int 21h) that the program uses, with DOS's meanings and error
// codes. Names are relative to the working directory, in DOS form: '\' is the
// separator, and an existing file or directory is found whatever its case
// (pc/dos_paths.h).
// No service ever blocks: a FIFO or a socket on the host does not exist for
// the program (opening it finds no file, creating over it is refused as on a
// write-protected disk), while character devices such as /dev/null and
// /dev/full are used as files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/machine.h"

namespace pc {

// DOS error codes as int 21h returns them in AX with the carry set.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNoMoreFiles = 18,
  kDosWriteFault = 29,
  kDosReadFault = 30,
};

// A host operation that failed: the host's file and the system's reason.
struct DosFailure {
  std::string path;
  std::string reason;  // strerror's text ("No space left on device")
};

struct DosResult {
  uint16_t value = 0;       // AX on success: handle, byte count
  uint16_t error = kDosOk;  // AX on failure (carry set)
  bool ok() const { return error == kDosOk; }
};

struct DosSeekResult {
  uint32_t position = 0;  // DX:AX
  uint16_t error = kDosOk;
  bool ok() const { return error == kDosOk; }
};

// The disk transfer area as find first/next fill it.
struct FindData {
  uint8_t attribute = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  char name[13] = {};  // 8.3, NUL-terminated, upper case as DOS reports it
  // Search state kept by the service between calls.
  std::string searchDirectory;
  std::string searchPattern;
  uint32_t searchIndex = 0;
};

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };
enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

// Faults injected by tests: the next matching call fails (or a write comes up
// short) as a full or write-protected disk would make it.
struct DosFaults {
  std::optional<uint32_t> failWriteNumber;   // the Nth write from now (1 = next) fails
  std::optional<uint32_t> shortWriteNumber;  // the Nth write from now writes one byte less
  bool failNextCreate = false;
  bool failNextClose = false;
  bool failNextDelete = false;
  bool failNextRmdir = false;
  bool failNextRename = false;
  // Every file refuses a write-open that does not append, as the host refuses
  // it for a file with the append-only attribute.
  bool appendOnlyFiles = false;
};

class Dos {
 public:
  Dos(Machine& machine, std::string workingDirectory);
  ~Dos();

  DosResult mkdir(const char* name);                                       // 39h
  DosResult rmdir(const char* name);                                       // 3Ah
  DosResult create(const char* name, uint16_t attributes = 0);             // 3Ch, truncates
  DosResult open(const char* name, OpenMode mode);                         // 3Dh
  DosResult close(uint16_t handle);                                        // 3Eh
  DosResult read(uint16_t handle, void* buffer, uint16_t count);           // 3Fh
  DosResult write(uint16_t handle, const void* buffer, uint16_t count);    // 40h
  DosResult remove(const char* name);                                      // 41h
  DosSeekResult seek(uint16_t handle, SeekOrigin origin, int32_t offset);  // 42h
  // 4Eh/4Fh: ordinary files only (attributes 0), wildcards * and ?.
  DosResult findFirst(const char* pattern, uint16_t attributes, FindData& dta);
  DosResult findNext(FindData& dta);
  // 56h: renames or moves a file within the drive; fails when the new name
  // exists already.
  DosResult rename(const char* oldName, const char* newName);
  FarPtr getVector(uint8_t number);                // 35h
  void setVector(uint8_t number, FarPtr handler);  // 25h
  [[noreturn]] void terminate(uint8_t code);       // 4Ch

  DosFaults& faults();
  // How many times a directory has been read to find a name whatever its
  // case; an unchanged directory is read once.
  uint64_t folderListings() const;
  const std::string& workingDirectory() const;
  // The host's path of a DOS name, as the file services resolve it; nothing
  // when a directory on the way is missing. For the machine's own services.
  std::optional<std::string> hostPath(const char* name) const;
  // The last host operation that failed (a file that could not be opened or
  // created, a write the disk did not take); none: nothing failed so far.
  const std::optional<DosFailure>& lastFailure() const;

 private:
  struct State;
  Machine& machine_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
