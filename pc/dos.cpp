#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <map>
#include <vector>

namespace pc {

namespace {

constexpr uint16_t kFirstHandle = 5;  // 0..4 are DOS's standard devices
constexpr size_t kMaxOpenFiles = 15;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool sameName(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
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

// The host name of `component` inside `directory`: the existing entry whose
// name matches whatever its letter case, else the component as given.
std::string findComponent(const std::string& directory, const std::string& component) {
  if (exists(directory + "/" + component)) return component;
  for (const std::string& name : listDirectory(directory))
    if (sameName(name, component)) return name;
  return component;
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
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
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
  std::string root;  // the working directory: the drive's root as the program sees it
  std::map<uint16_t, int> files;  // handle -> host descriptor
  DosFaults faults;

  // The host path of a DOS name, or nothing when a directory on the way is
  // missing. Drive letters are dropped; ".." never leaves the root, as on a
  // drive's root directory.
  std::optional<std::string> resolve(const char* dosName) const {
    std::string name = dosName;
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
      size_t slash = name.find('/', start);
      if (slash == std::string::npos) slash = name.size();
      std::string part = name.substr(start, slash - start);
      start = slash + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    std::string path = root;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string found = findComponent(path, parts[i]);
      path += "/" + found;
      if (i + 1 < parts.size() && !isDirectory(path)) return std::nullopt;
    }
    return path;
  }

  uint16_t freeHandle() const {
    uint16_t h = kFirstHandle;
    while (files.count(h)) ++h;
    return h;
  }
};

Dos::Dos(Machine& machine, std::string workingDirectory)
    : machine_(machine), state_(std::make_unique<State>()) {
  state_->root = workingDirectory.empty() ? "." : workingDirectory;
}

Dos::~Dos() {
  for (auto& [handle, fd] : state_->files) ::close(fd);
}

DosFaults& Dos::faults() { return state_->faults; }
const std::string& Dos::workingDirectory() const { return state_->root; }

DosResult Dos::mkdir(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (exists(*path)) return {0, kDosAccessDenied};
  if (::mkdir(path->c_str(), 0755) != 0) return {0, errno == ENOENT ? kDosPathNotFound : kDosAccessDenied};
  return {};
}
std::optional<std::string> Dos::hostPath(const char* name) const {
  return state_->resolve(name);
}

DosResult Dos::rmdir(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->resolve(name);
  if (!path || !isDirectory(*path)) return {0, kDosPathNotFound};
  if (state_->faults.failNextRmdir) {
    state_->faults.failNextRmdir = false;
    return {0, kDosAccessDenied};
  }
  if (::rmdir(path->c_str()) != 0) return {0, kDosAccessDenied};  // not empty, or in use
  return {};
}

DosResult Dos::create(const char* name, uint16_t) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (state_->faults.failNextCreate) {
    state_->faults.failNextCreate = false;
    return {0, kDosAccessDenied};
  }
  if (state_->files.size() >= kMaxOpenFiles) return {0, kDosTooManyOpenFiles};
  if (isDirectory(*path)) return {0, kDosAccessDenied};
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {0, errno == ENOENT ? kDosPathNotFound : kDosAccessDenied};
  uint16_t h = state_->freeHandle();
  state_->files[h] = fd;
  return {h, kDosOk};
}

DosResult Dos::open(const char* name, OpenMode mode) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (!exists(*path)) return {0, kDosFileNotFound};
  if (isDirectory(*path)) return {0, kDosAccessDenied};
  if (state_->files.size() >= kMaxOpenFiles) return {0, kDosTooManyOpenFiles};
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  int fd = ::open(path->c_str(), flags | O_CLOEXEC);
  if (fd < 0) return {0, errno == ENOENT ? kDosFileNotFound : kDosAccessDenied};
  uint16_t h = state_->freeHandle();
  state_->files[h] = fd;
  return {h, kDosOk};
}

DosResult Dos::close(uint16_t handle) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  int fd = it->second;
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
    ssize_t n = ::read(it->second, out + total, count - total);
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
  if (count == 0) {
    // DOS: a write of no bytes sets the file's end at the current position.
    off_t at = ::lseek(it->second, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(it->second, at) != 0) return {0, kDosAccessDenied};
    return {0, kDosOk};
  }
  size_t wanted = shorten ? count - 1u : count;
  size_t total = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (total < wanted) {
    ssize_t n = ::write(it->second, in + total, wanted - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk is a short count on DOS, not an error; anything else is
      // the write fault of a failing device.
      if (errno == ENOSPC || errno == EDQUOT) break;
      if (total == 0) return {0, kDosWriteFault};
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return {static_cast<uint16_t>(total), kDosOk};
}

DosResult Dos::remove(const char* name) {
  machine_.interruptPoint();
  std::optional<std::string> path = state_->resolve(name);
  if (!path) return {0, kDosPathNotFound};
  if (!exists(*path)) return {0, kDosFileNotFound};
  if (isDirectory(*path)) return {0, kDosAccessDenied};
  if (state_->faults.failNextDelete) {
    state_->faults.failNextDelete = false;
    return {0, kDosAccessDenied};
  }
  if (::unlink(path->c_str()) != 0) return {0, kDosAccessDenied};
  return {};
}

DosSeekResult Dos::seek(uint16_t handle, SeekOrigin origin, int32_t offset) {
  machine_.interruptPoint();
  auto it = state_->files.find(handle);
  if (it == state_->files.end()) return {0, kDosInvalidHandle};
  int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(it->second, offset, whence);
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
  std::optional<std::string> path = state_->resolve(dir.c_str());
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
    dta.date = static_cast<uint16_t>(std::max(0, t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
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
  for (auto& [handle, fd] : state_->files) ::close(fd);  // DOS closes the program's files
  state_->files.clear();
  machine_.terminate(code);
}

}  // namespace pc
