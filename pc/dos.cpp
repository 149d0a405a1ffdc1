#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "pc/dos_paths.h"

namespace pc {

namespace {

constexpr uint16_t kFirstHandle = 5;  // 0..4 are DOS's standard devices
constexpr size_t kMaxOpenFiles = 15;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What a host path is for the program. FIFOs and sockets are hidden: opening
// one could block, and neither holds a file's bytes.
enum class HostKind { Missing, File, Directory, Device, Hidden };

HostKind hostKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return HostKind::Missing;
  if (S_ISDIR(st.st_mode)) return HostKind::Directory;
  if (S_ISREG(st.st_mode)) return HostKind::File;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return HostKind::Hidden;
  return HostKind::Device;
}

bool isDirectory(const std::string& path) {
  return hostKind(path) == HostKind::Directory;
}

// Whether the program sees something at the path.
bool exists(const std::string& path) {
  const HostKind kind = hostKind(path);
  return kind != HostKind::Missing && kind != HostKind::Hidden;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens without ever waiting: O_NONBLOCK keeps a FIFO from blocking the open,
// and what turns out to be a FIFO or a socket is closed again and reported as
// ENXIO, as the host reports a socket. What is kept goes back to blocking mode.
int openNonBlocking(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// The host's rename that refuses an existing target, as DOS's does; where the
// file system lacks it, the target is checked first.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (hostEntryExists(to)) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// A DOS name split into its 8-character name and 3-character extension,
// padded with blanks, '*' expanded to '?', as DOS compares names.
std::string fcbForm(const std::string& name) {
  std::string base = name, ext;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  auto field = [](const std::string& part, size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() == width) break;
      if (c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    out.append(width - out.size(), ' ');
    return out;
  };
  return field(base, 8) + field(ext, 3);
}

// Whether a host name is one DOS could show: 8.3, one dot at most.
bool fitsEightThree(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
    return false;
  for (char c : name)
    if (c == ' ' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x21) return false;
  return true;
}

bool matches(const std::string& pattern, const std::string& name) {
  std::string p = fcbForm(pattern), n = fcbForm(name);
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

}  // namespace

struct Dos::State {
  struct OpenFile {
    int fd = -1;
    std::string path;  // the host's, for the failure a write meets
    // Opened for appending, where the host refuses other writes: a write
    // anywhere but at the end is refused, as the host would refuse it.
    bool appending = false;
  };

  std::map<uint16_t, OpenFile> files;  // handle -> host descriptor
  DosFaults faults;
  DosPaths paths;
  std::optional<DosFailure> failure;  // the last host operation that failed

  // Answers `error` after noting the host's reason (errno) for `path`.
  uint16_t failed(const std::string& path, uint16_t error) {
    failure = DosFailure{path, std::strerror(errno)};
    return error;
  }

  explicit State(std::string workingDirectory) : paths(std::move(workingDirectory)) {}

  // The host's open, or, when a test makes every file append-only, the
  // refusal that the host gives such a file.
  int hostOpen(const std::string& path, int flags, mode_t mode = 0) const {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (faults.appendOnlyFiles && writes && !(flags & O_APPEND) && hostEntryExists(path)) {
      errno = EPERM;
      return -1;
    }
    return openNonBlocking(path, flags, mode);
  }

  uint16_t freeHandle() const {
    uint16_t h = kFirstHandle;
    while (files.count(h)) ++h;
    return h;
  }

  uint16_t keep(int fd, bool appending, const std::string& path) {
    uint16_t h = freeHandle();
    files[h] = {fd, path, appending};
    return h;
  }
};

Dos::Dos(Machine& machine, std::string workingDirectory)
    : machine_(machine), state_(std::make_unique<State>(std::move(workingDirectory))) {}

Dos::~Dos() {
  for (auto& [handle, file] : state_->files) ::close(file.fd);
}

DosFaults& Dos::faults() {
  return state_->faults;
}
uint64_t Dos::folderListings() const {
  return state_->paths.listings();
}
const std::string& Dos::workingDirectory() const {
  return state_->paths.root();
}

DosResult Dos::mkdir(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->paths.resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (exists(*path)) return {0, kDosAccessDenied};
  state_->paths.beforeChange(*path);
  if (::mkdir(path->c_str(), 0755) != 0)
    return {0, errno == ENOENT ? kDosPathNotFound : kDosAccessDenied};
  state_->paths.afterChange(*path, true);
  return {};
}
const std::optional<DosFailure>& Dos::lastFailure() const {
  return state_->failure;
}

std::optional<std::string> Dos::hostPath(const char* name) const {
  return state_->paths.resolve(name);
}

DosResult Dos::rmdir(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->paths.resolve(name);
  if (!path || !isDirectory(*path)) return {0, kDosPathNotFound};
  if (state_->faults.failNextRmdir) {
    state_->faults.failNextRmdir = false;
    return {0, kDosAccessDenied};
  }
  state_->paths.beforeChange(*path);
  if (::rmdir(path->c_str()) != 0) return {0, kDosAccessDenied};  // not empty, or in use
  state_->paths.afterChange(*path, false);
  state_->paths.forgetDirectory(*path);
  return {};
}

DosResult Dos::create(const char* name, uint16_t) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->paths.resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (state_->faults.failNextCreate) {
    state_->faults.failNextCreate = false;
    return {0, kDosAccessDenied};
  }
  if (state_->files.size() >= kMaxOpenFiles) return {0, kDosTooManyOpenFiles};
  const HostKind kind = hostKind(*path);
  // Over a FIFO or a socket, as over a directory, nothing can be created.
  if (kind == HostKind::Directory || kind == HostKind::Hidden) {
    state_->failure =
        DosFailure{*path, kind == HostKind::Directory ? "it is a directory" : "not a regular file"};
    return {0, kDosAccessDenied};
  }
  if (kind == HostKind::Missing) state_->paths.beforeChange(*path);
  int fd = state_->hostOpen(*path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return {0, state_->failed(*path, errno == ENOENT ? kDosPathNotFound : kDosAccessDenied)};
  if (kind == HostKind::Missing) state_->paths.afterChange(*path, true);
  return {state_->keep(fd, false, *path), kDosOk};
}

DosResult Dos::open(const char* name, OpenMode mode) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->paths.resolve(name);
  if (!path) return {0, kDosPathNotFound};
  const HostKind kind = hostKind(*path);
  if (kind == HostKind::Missing || kind == HostKind::Hidden) return {0, kDosFileNotFound};
  if (kind == HostKind::Directory) return {0, kDosAccessDenied};
  if (state_->files.size() >= kMaxOpenFiles) return {0, kDosTooManyOpenFiles};
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  int fd = state_->hostOpen(*path, flags);
  bool appending = false;
  if (fd < 0 && errno == EPERM && mode != OpenMode::Read) {
    // An append-only file (chattr +a) opens for writing only with O_APPEND.
    // The program sees the same file; its writes at the end go through.
    fd = state_->hostOpen(*path, flags | O_APPEND);
    appending = fd >= 0;
  }
  // A missing file is an answer the program expects, not a failure to tell.
  if (fd < 0 && (errno == ENOENT || errno == ENXIO)) return {0, kDosFileNotFound};
  if (fd < 0) return {0, state_->failed(*path, kDosAccessDenied)};
  return {state_->keep(fd, appending, *path), kDosOk};
}

DosResult Dos::close(uint16_t handle) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  int fd = it->second.fd;
  state_->files.erase(it);
  // The descriptor is released whatever is reported, so that a failed close
  // leaks nothing on the host.
  bool failed = ::close(fd) != 0;
  if (state_->faults.failNextClose) {
    state_->faults.failNextClose = false;
    failed = true;
  }
  return {0, failed ? kDosAccessDenied : kDosOk};
}

DosResult Dos::read(uint16_t handle, void* buffer, uint16_t count) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  size_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (total < count) {
    ssize_t n = ::read(it->second.fd, out + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, kDosAccessDenied};
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return {static_cast<uint16_t>(total), kDosOk};
}

DosResult Dos::write(uint16_t handle, const void* buffer, uint16_t count) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  const int fd = it->second.fd;
  DosFaults& f = state_->faults;
  bool fail = false, shorten = false;
  if (f.failWriteNumber && --*f.failWriteNumber == 0) {
    f.failWriteNumber.reset();
    fail = true;
  }
  if (f.shortWriteNumber && --*f.shortWriteNumber == 0) {
    f.shortWriteNumber.reset();
    shorten = true;
  }
  if (fail) return {0, kDosWriteFault};
  if (it->second.appending) {
    // O_APPEND would put the bytes at the end wherever the program stands;
    // a write elsewhere is what the host refuses for such a file.
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd, &st) != 0 || at != st.st_size || count == 0)
      return {0, kDosAccessDenied};
  }
  if (count == 0) {
    // DOS: a write of no bytes sets the file's end at the current position.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0) return {0, kDosAccessDenied};
    return {0, kDosOk};
  }
  size_t wanted = shorten ? count - 1u : count;
  size_t total = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (total < wanted) {
    ssize_t n = ::write(fd, in + total, wanted - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk is a short count on DOS, not an error; anything else is
      // the write fault of a failing device.
      if (errno == ENOSPC || errno == EDQUOT) {
        state_->failed(it->second.path, 0);
        break;
      }
      if (total == 0) return {0, state_->failed(it->second.path, kDosWriteFault)};
      state_->failed(it->second.path, 0);
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return {static_cast<uint16_t>(total), kDosOk};
}

DosResult Dos::remove(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->paths.resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (!exists(*path)) return {0, kDosFileNotFound};
  if (isDirectory(*path)) return {0, kDosAccessDenied};
  if (state_->faults.failNextDelete) {
    state_->faults.failNextDelete = false;
    return {0, kDosAccessDenied};
  }
  state_->paths.beforeChange(*path);
  if (::unlink(path->c_str()) != 0) return {0, kDosAccessDenied};
  state_->paths.afterChange(*path, false);
  return {};
}

DosResult Dos::rename(const char* oldName, const char* newName) {
  machine_.interruptPoint();
  std::optional<std::string> from = state_->paths.resolve(oldName);
  std::optional<std::string> to = state_->paths.resolve(newName);
  if (!from || !to) return {0, kDosPathNotFound};
  const HostKind kind = hostKind(*from);
  if (kind == HostKind::Missing || kind == HostKind::Hidden) return {0, kDosFileNotFound};
  if (kind != HostKind::File) return {0, kDosAccessDenied};  // ordinary files only
  // The new name must be free; a FIFO or a socket there is refused as a
  // write-protected file would be.
  if (hostEntryExists(*to)) return {0, kDosAccessDenied};
  if (state_->faults.failNextRename) {
    state_->faults.failNextRename = false;
    return {0, kDosAccessDenied};
  }
  state_->paths.beforeChange(*from);
  state_->paths.beforeChange(*to);
  if (renameNoReplace(*from, *to) != 0)
    return {0, errno == ENOENT ? kDosPathNotFound : kDosAccessDenied};
  state_->paths.afterChange(*from, false);
  state_->paths.afterChange(*to, true);
  return {};
}

DosSeekResult Dos::seek(uint16_t handle, SeekOrigin origin, int32_t offset) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  int whence = origin == SeekOrigin::Start     ? SEEK_SET
               : origin == SeekOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  off_t at = ::lseek(it->second.fd, offset, whence);
  if (at < 0) return {0, kDosAccessDenied};
  return {static_cast<uint32_t>(at), kDosOk};
}

DosResult Dos::findFirst(const char* pattern, uint16_t, FindData& dta) {
  machine_.interruptPoint();
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '/', '\\');
  size_t slash = p.rfind('\\');
  std::string dir = ".";
  std::string wildcard = p;
  if (slash != std::string::npos) {
    dir.assign(p, 0, slash);
    wildcard.assign(p, slash + 1, std::string::npos);
  }
  dta.searchPattern = wildcard;
  std::optional<std::string> path = state_->paths.resolve(dir);
  if (!path || !isDirectory(*path)) return {0, kDosPathNotFound};
  dta.searchDirectory = *path;
  dta.searchIndex = 0;
  return findNext(dta);
}

DosResult Dos::findNext(FindData& dta) {
  machine_.interruptPoint();
  std::vector<std::string> names = listDirectory(dta.searchDirectory);
  while (dta.searchIndex < names.size()) {
    const std::string& name = names[dta.searchIndex++];
    if (!fitsEightThree(name) || !matches(dta.searchPattern, name)) continue;
    struct stat st {};
    std::string full = dta.searchDirectory + "/" + name;
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // ordinary files only
    std::tm t{};
    localtime_r(&st.st_mtime, &t);
    dta.attribute = 0x20;  // archive
    dta.time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    dta.date =
        static_cast<uint16_t>(std::max(0, t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    dta.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    std::string shown = upper(name);
    std::fill(std::begin(dta.name), std::end(dta.name), '\0');
    std::copy(shown.begin(), shown.end(), dta.name);
    return {};
  }
  return {0, kDosNoMoreFiles};
}

FarPtr Dos::getVector(uint8_t number) {
  machine_.interruptPoint();
  return machine_.vector(number);
}

void Dos::setVector(uint8_t number, FarPtr handler) {
  machine_.interruptPoint();
  machine_.setVector(number, handler);
}

void Dos::terminate(uint8_t code) {
  for (auto& [handle, file] : state_->files) ::close(file.fd);  // DOS closes the program's files
  state_->files.clear();
  machine_.terminate(code);
}

}  // namespace pc
