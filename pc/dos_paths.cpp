#include "pc/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pc {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host path split into its directory and its last name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// A directory's names by their upper-case form, for finding a name whatever
// its case. It holds until the directory changes: its identity, modification
// and change times are checked at every use, and the changes made through
// DosPaths are applied to it in place, so a lookup neither lists nor copies it.
struct FolderListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};  // also moves when someone sets the modification time back
  // Listed so soon after a change that a further change within the file
  // system's time granularity could have left the time as it was: listed
  // again at its first use after this moment.
  std::optional<timespec> listAgainAfter;
  // Every name, ordered by its upper-case form and, within one form, by its
  // bytes: a folder of many check files costs a string a name, not a map node
  // and a vector as well.
  std::vector<std::string> names;
};

// The order of upper-case forms, without making them.
int compareUpper(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i]));
    const int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool listedBefore(const std::string& a, const std::string& b) {
  const int order = compareUpper(a, b);
  return order != 0 ? order < 0 : a < b;
}

// The first name whose upper-case form is that of `name`, or the end.
std::vector<std::string>::const_iterator firstOfForm(const FolderListing& f,
                                                     std::string_view name) {
  auto at = std::lower_bound(
      f.names.begin(), f.names.end(), name,
      [](const std::string& entry, std::string_view key) { return compareUpper(entry, key) < 0; });
  return at != f.names.end() && compareUpper(*at, name) == 0 ? at : f.names.end();
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameDirectory(const FolderListing& f, const struct stat& st) {
  return f.device == st.st_dev && f.inode == st.st_ino && sameTime(f.modified, st.st_mtim) &&
         sameTime(f.changed, st.st_ctim);
}

void stampListing(FolderListing& f, const struct stat& st) {
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.modified = st.st_mtim;
  f.changed = st.st_ctim;
}

// File systems keep time stamps to the nanosecond, taken from a clock that
// moves in ticks of up to 10 ms, or to the second or two (then the
// nanoseconds are 0).
timespec settledAfter(const timespec& modified) {
  timespec settled = modified;
  if (modified.tv_nsec == 0) {
    settled.tv_sec += 2;
  } else {
    settled.tv_nsec += 20'000'000;
    if (settled.tv_nsec >= 1'000'000'000) {
      settled.tv_nsec -= 1'000'000'000;
      ++settled.tv_sec;
    }
  }
  return settled;
}

bool hasPassed(const timespec& moment) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > moment.tv_sec ||
         (now.tv_sec == moment.tv_sec && now.tv_nsec >= moment.tv_nsec);
}

void addName(FolderListing& f, const std::string& name) {
  auto at = std::lower_bound(f.names.begin(), f.names.end(), name, listedBefore);
  if (at == f.names.end() || *at != name) f.names.insert(at, name);
}

void removeName(FolderListing& f, const std::string& name) {
  auto at = std::lower_bound(f.names.begin(), f.names.end(), name, listedBefore);
  if (at != f.names.end() && *at == name) f.names.erase(at);
}

}  // namespace

bool hostEntryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct DosPaths::State {
  std::string root;
  std::unordered_map<std::string, FolderListing> folders;  // by host path
  uint64_t listings = 0;

  // The listing of a directory, listed again when it has changed; nothing
  // when it cannot be read.
  const FolderListing* listing(const std::string& directory) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      folders.erase(directory);
      return nullptr;
    }
    auto it = folders.find(directory);
    if (it != folders.end() && sameDirectory(it->second, st) &&
        !(it->second.listAgainAfter && hasPassed(*it->second.listAgainAfter))) {
      return &it->second;
    }
    DIR* d = ::opendir(directory.c_str());
    if (!d) return nullptr;
    ++listings;
    FolderListing& f = folders[directory];
    f.names.clear();
    stampListing(f, st);
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") f.names.emplace_back(name);
    }
    ::closedir(d);
    std::sort(f.names.begin(), f.names.end(), listedBefore);
    f.names.shrink_to_fit();
    f.listAgainAfter.reset();
    if (!hasPassed(settledAfter(st.st_mtim))) f.listAgainAfter = settledAfter(st.st_mtim);
    return &f;
  }

  // The host name of `component` inside `directory`: the entry of that exact
  // name, else the first in byte order that matches whatever its letter
  // case, else the component as given.
  std::string findComponent(const std::string& directory, const std::string& component) {
    if (hostEntryExists(directory + "/" + component)) return component;
    const FolderListing* f = listing(directory);
    if (!f) return component;
    const auto it = firstOfForm(*f, component);
    return it == f->names.end() ? component : *it;
  }

  // The host path of a DOS name; with `directoriesMustExist`, nothing when a
  // part before the last is not a directory.
  std::optional<std::string> walk(std::string_view dosName, bool directoriesMustExist) {
    std::string name(dosName);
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
      if (path.back() != '/') path += '/';
      path += found;
      if (directoriesMustExist && i + 1 < parts.size() && !isDirectory(path)) return std::nullopt;
    }
    return path;
  }
};

DosPaths::DosPaths(std::string root) : state_(std::make_unique<State>()) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  state_->root = root.empty() ? "." : std::move(root);
}

DosPaths::~DosPaths() = default;

const std::string& DosPaths::root() const {
  return state_->root;
}

uint64_t DosPaths::listings() const {
  return state_->listings;
}

std::string DosPaths::resolveKeepingMissing(std::string_view dosName) const {
  return state_->walk(dosName, false).value_or(std::string());
}

std::optional<std::string> DosPaths::resolve(std::string_view dosName) const {
  return state_->walk(dosName, true);
}

void DosPaths::beforeChange(const std::string& path) {
  const std::string directory = splitPath(path).first;
  auto it = state_->folders.find(directory);
  if (it == state_->folders.end()) return;
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !sameDirectory(it->second, st))
    state_->folders.erase(it);
}

void DosPaths::afterChange(const std::string& path, bool added) {
  const auto [directory, name] = splitPath(path);
  auto it = state_->folders.find(directory);
  if (it == state_->folders.end()) return;
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    state_->folders.erase(it);
    return;
  }
  FolderListing& f = it->second;
  if (added) {
    addName(f, name);
  } else {
    removeName(f, name);
  }
  stampListing(f, st);
}

void DosPaths::forgetDirectory(const std::string& path) {
  state_->folders.erase(path);
}

}  // namespace pc
