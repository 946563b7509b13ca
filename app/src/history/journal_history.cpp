/*
 * Turns the systemd journal into boot and shutdown entries. open() does all the journal reading:
 * it loads libsystemd, opens the journal, lists the boot IDs, and for each boot takes a start time
 * from its first entry and an end from its last stop message. Rows go to BootOrder and failures to
 * a list of errors, so the library can be unloaded before next_record() hands out the first
 * result. That method gives the errors first, then the entries in time order, then the end of
 * input.
 */
#include "history/journal_history.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/escape.hpp"
#include "failure/fatal.hpp"
#include "io/os_error.hpp"

namespace wakemark::history {
namespace {

constexpr const char* LIBRARY = "libsystemd.so.0";
// Where journald keeps the system journal: persistent, then volatile (the running boot only).
constexpr const char* SYSTEM_JOURNAL_DIRECTORIES[] = {"/var/log/journal", "/run/log/journal"};

bool has_journal_name(std::string_view name) {
  constexpr std::string_view SUFFIX = ".journal";
  if (!name.empty() && name.back() == '~') {
    name.remove_suffix(1);
  }
  // The name must be longer than the suffix: "system.journal" and "system.journal~" pass, a bare
  // ".journal" does not.
  return name.size() > SUFFIX.size() && name.substr(name.size() - SUFFIX.size()) == SUFFIX;
}

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Adds to `files` the journal files of the directory, itself or, with `depth`, in its folders;
// stops at the first with `first_only`.
void find_journal_files(const std::string& path, int depth, bool first_only,
                        std::vector<std::string>& files) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string inner = path + "/" + std::string(name);
    if (has_journal_name(name)) {
      files.push_back(inner);
    } else if (depth > 0 && is_directory(inner)) {
      find_journal_files(inner, depth - 1, first_only, files);
    }
    // Tests the whole list, so `files` must start empty for `first_only` to work; a find inside a
    // folder ends the outer loops too.
    if (first_only && !files.empty()) {
      break;
    }
  }
  ::closedir(directory);
}

bool holds_journal_files(const std::string& path, int depth) {
  std::vector<std::string> files;
  find_journal_files(path, depth, true, files);
  return !files.empty();
}

// sd-journal's functions, from libsystemd loaded for this read; unloaded with it.
class JournalLibrary {
 public:
  JournalLibrary() : handle_(::dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      // dlerror() clears its message when called, so the one result is kept for both the test and
      // the text.
      const char* why = ::dlerror();
      fatal(std::string("reading the journal needs ") + LIBRARY +
            " (package libsystemd0), which could not be loaded: " + (why != nullptr ? why : "?"));
    }
    resolve(open, "sd_journal_open");
    resolve(open_directory, "sd_journal_open_directory");
    resolve(open_files, "sd_journal_open_files");
    resolve(close, "sd_journal_close");
    resolve(query_unique, "sd_journal_query_unique");
    resolve(restart_unique, "sd_journal_restart_unique");
    resolve(add_match, "sd_journal_add_match");
    resolve(flush_matches, "sd_journal_flush_matches");
    resolve(seek_head, "sd_journal_seek_head");
    resolve(seek_tail, "sd_journal_seek_tail");
    resolve(next, "sd_journal_next");
    resolve(previous, "sd_journal_previous");
    resolve(get_realtime_usec, "sd_journal_get_realtime_usec");
    resolve(get_monotonic_usec, "sd_journal_get_monotonic_usec");
    // The newer form skips what cannot be read rather than failing on it (systemd 246 on).
    enumerate_unique = reinterpret_cast<decltype(&sd_journal_enumerate_unique)>(
        ::dlsym(handle_, "sd_journal_enumerate_available_unique"));
    // Both forms have the same signature, so callers use one pointer whichever was found.
    if (enumerate_unique == nullptr) {
      resolve(enumerate_unique, "sd_journal_enumerate_unique");
    }
  }
  ~JournalLibrary() { ::dlclose(handle_); }
  JournalLibrary(const JournalLibrary&) = delete;
  JournalLibrary& operator=(const JournalLibrary&) = delete;

  // decltype takes just the type from the header: the functions are not referenced, so the program
  // starts without libsystemd.
  decltype(&sd_journal_open) open = nullptr;
  decltype(&sd_journal_open_directory) open_directory = nullptr;
  decltype(&sd_journal_open_files) open_files = nullptr;
  decltype(&sd_journal_close) close = nullptr;
  decltype(&sd_journal_query_unique) query_unique = nullptr;
  decltype(&sd_journal_enumerate_unique) enumerate_unique = nullptr;
  decltype(&sd_journal_restart_unique) restart_unique = nullptr;
  decltype(&sd_journal_add_match) add_match = nullptr;
  decltype(&sd_journal_flush_matches) flush_matches = nullptr;
  decltype(&sd_journal_seek_head) seek_head = nullptr;
  decltype(&sd_journal_seek_tail) seek_tail = nullptr;
  decltype(&sd_journal_next) next = nullptr;
  decltype(&sd_journal_previous) previous = nullptr;
  decltype(&sd_journal_get_realtime_usec) get_realtime_usec = nullptr;
  decltype(&sd_journal_get_monotonic_usec) get_monotonic_usec = nullptr;

 private:
  template <typename Function>
  void resolve(Function& into, const char* name) {
    into = reinterpret_cast<Function>(::dlsym(handle_, name));
    // This runs within the constructor, and a constructor that throws gets no destructor call: the
    // handle has to be closed before fatal().
    if (into == nullptr) {
      ::dlclose(handle_);
      fatal(std::string("reading the journal needs ") + name + " from " + LIBRARY +
            ", which this libsystemd lacks");
    }
  }

  void* handle_;
};

// The journal, open for one read.
class OpenJournal {
 public:
  // An empty path means this system's journal, a directory its journal files, and anything else
  // one file. The library is held by reference and must outlive this object, whose destructor
  // calls into it.
  OpenJournal(const JournalLibrary& library, const std::string& path) : library_(library) {
    int result = 0;
    if (path.empty()) {
      result = library_.open(&journal_, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM);
    } else if (is_directory(path)) {
      result = library_.open_directory(&journal_, path.c_str(), 0);
    } else {
      // sd-journal takes a list of paths that ends with a null pointer.
      const char* files[] = {path.c_str(), nullptr};
      result = library_.open_files(&journal_, files, 0);
    }
    if (result < 0) {
      fatal("could not open the journal " +
            (path.empty() ? std::string("of this system") : quote_text(path)) + ": " +
            io::os_error_text(-result));
    }
  }
  ~OpenJournal() { library_.close(journal_); }
  OpenJournal(const OpenJournal&) = delete;
  OpenJournal& operator=(const OpenJournal&) = delete;

  [[nodiscard]] sd_journal* get() const noexcept { return journal_; }

 private:
  const JournalLibrary& library_;
  sd_journal* journal_ = nullptr;
};

// `result` is a negative errno, as sd-journal returns it, so the sign is turned for the text.
std::string failed(std::string_view what, int result) {
  return std::string(what) + ": " + io::os_error_text(-result);
}

// sd-journal passes over a file of a directory that it cannot open (truncated, corrupt, not
// readable) without a word; each one is tried alone here, so that the read can say which.
std::vector<RecordError> unreadable_files(const JournalLibrary& library, const std::string& path) {
  std::vector<std::string> files;
  if (path.empty()) {
    for (const char* directory : SYSTEM_JOURNAL_DIRECTORIES) {
      find_journal_files(directory, 1, false, files);
    }
    // The system journal is journald's own files, not the users'.
    std::erase_if(files, [](const std::string& file) {
      return file.compare(file.rfind('/') + 1, 6, "system") != 0;
    });
  } else if (is_directory(path)) {
    find_journal_files(path, 1, false, files);
  }
  // Still no files here when the path names a single one: OpenJournal has then already opened it
  // or failed fatally.
  std::vector<RecordError> errors;
  for (const std::string& file : files) {
    sd_journal* alone = nullptr;
    const char* names[] = {file.c_str(), nullptr};
    if (const int result = library.open_files(&alone, names, 0); result < 0) {
      errors.push_back(RecordError::unreadable_journal(
          failed("the journal file " + quote_text(file) + " could not be read", result)));
    } else {
      library.close(alone);
    }
  }
  return errors;
}

}  // namespace

std::unique_ptr<JournalHistory> JournalHistory::open(const std::string& path) {
  // Declared before the open journal so that it is destroyed after it: sd_journal_close must run
  // while the library is still loaded.
  const JournalLibrary library;
  const OpenJournal open(library, path);
  sd_journal* const journal = open.get();
  std::unique_ptr<JournalHistory> history(new JournalHistory());
  history->errors_ = unreadable_files(library, path);

  std::vector<std::string> boot_matches;  // "_BOOT_ID=...", as the journal keeps them
  if (const int result = library.query_unique(journal, "_BOOT_ID"); result < 0) {
    history->errors_.push_back(
        RecordError::unreadable_journal(failed("the journal's boots could not be listed", result)));
  } else {
    const void* data = nullptr;
    std::size_t length = 0;
    library.restart_unique(journal);
    // The data belongs to the journal and lasts only until the next call, so each match is copied.
    while (library.enumerate_unique(journal, &data, &length) > 0) {
      boot_matches.emplace_back(static_cast<const char*>(data), length);
    }
  }

  const std::string stopped = std::string("MESSAGE_ID=") + JOURNAL_STOPPED_MESSAGE_ID;
  std::int64_t index = 0;
  for (const std::string& boot : boot_matches) {
    // Matches stay on the handle from one boot to the next. Left in place, the last boot's ID
    // would be ORed with this one, and the stop message would still narrow the search for the
    // first entry.
    library.flush_matches(journal);
    int result = library.add_match(journal, boot.data(), boot.size());
    if (result >= 0) {
      result = library.seek_head(journal);
    }
    if (result >= 0) {
      result = library.next(journal);
    }
    // The earlier steps give 0 on success too, but then `next` has run and replaced it: 0 here
    // means that no entry matches.
    if (result == 0) {
      continue;  // its entries went
    }
    std::uint64_t realtime = 0;
    std::uint64_t monotonic = 0;
    // Has to be passed although its value goes unused: without it, sd-journal refuses the
    // monotonic time of an entry from another boot.
    sd_id128_t boot_id{};
    if (result > 0) {
      result = library.get_realtime_usec(journal, &realtime);
    }
    if (result >= 0) {
      result = library.get_monotonic_usec(journal, &monotonic, &boot_id);
    }
    if (result < 0) {
      history->errors_.push_back(RecordError::unreadable_journal(failed(
          "the first entry of boot " + boot.substr(boot.find('=') + 1) + " could not be read",
          result)));
      continue;
    }
    // Wall time less time since boot gives the boot's start: an entry at 1,000 s, logged 5 s into
    // the boot, puts it at 995 s. The subtraction is signed, so a clock near 1970 gives a negative
    // time and does not wrap. The index grows just for boots that were read, and orders those with
    // equal times.
    BootRow row{index++,
                Instant(std::chrono::microseconds(static_cast<std::int64_t>(realtime) -
                                                  static_cast<std::int64_t>(monotonic))),
                std::nullopt};
    // The boot's last stop entry, where it has one: ANDed with the boot, as another field.
    result = library.add_match(journal, stopped.data(), stopped.size());
    // seek_tail only sets the place; the step back from it lands on the last matching entry. A
    // result of 0 means that the boot has no stop entry, which is no error: its logout stays
    // unset.
    if (result >= 0) {
      result = library.seek_tail(journal);
    }
    if (result >= 0) {
      result = library.previous(journal);
    }
    if (result > 0 && library.get_realtime_usec(journal, &realtime) >= 0) {
      row.logout = Instant(std::chrono::microseconds(static_cast<std::int64_t>(realtime)));
    } else if (result < 0) {
      history->errors_.push_back(RecordError::unreadable_journal(
          failed("the stop entry of boot " + boot.substr(boot.find('=') + 1) + " could not be read",
                 result)));
    }
    // A boot is kept even if its stop entry could not be read. BootOrder takes rows in any order,
    // but all must be in before the first next_entry().
    history->boots_.add(row);
  }
  return history;
}

// The reference is to one member that the next call overwrites, so a caller copies what it wants
// to keep. Calls after the end give EndOfInput again.
const RecordResult& JournalHistory::next_record() {
  if (next_error_ < errors_.size()) {
    current_ = errors_[next_error_++];
    return current_;
  }
  if (std::optional<LoginEntry> entry = boots_.next_entry()) {
    current_ = *entry;
    return current_;
  }
  current_ = EndOfInput{};
  return current_;
}

bool names_journal(const std::string& path) {
  if (is_directory(path)) {
    return holds_journal_files(path, 1);
  }
  // For anything but a directory the last part of the path decides, and the file need not exist.
  const std::size_t slash = path.rfind('/');
  return has_journal_name(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string system_journal_directory() {
  // The persistent directory comes first in the list and wins when both hold journal files; the
  // result is empty when neither does.
  for (const char* directory : SYSTEM_JOURNAL_DIRECTORIES) {
    if (holds_journal_files(directory, 1)) {
      return directory;
    }
  }
  return {};
}

}  // namespace wakemark::history
