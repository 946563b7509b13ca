/*
 * Checks two helpers for output that may go to the systemd journal. One compares the device and
 * inode of a descriptor with the pair in JOURNAL_STREAM; the other puts a prefix before each line
 * of a text.
 */
#include "io/journal_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_environment.hpp"
#include "support/memory_fd.hpp"

namespace wakemark::io {
namespace {

std::string device_and_inode(int fd) {
  struct stat status {};
  EXPECT_EQ(fstat(fd, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(JournalStream, OnlyTheStreamThatJournalStreamNamesIsTheJournal) {
  testing::MemoryFd stream;
  testing::MemoryFd other;
  const std::string named = device_and_inode(stream.fd());
  struct Case {
    std::map<std::string, std::string> env;
    bool journal;
  };
  // The value must match as a whole: trailing text, a missing device or a missing inode makes it
  // no match, the same as an unset or empty variable.
  const Case cases[] = {
      {{{"JOURNAL_STREAM", named}}, true},
      {{{"JOURNAL_STREAM", device_and_inode(other.fd())}}, false},
      {{}, false},
      {{{"JOURNAL_STREAM", ""}}, false},
      {{{"JOURNAL_STREAM", named + "x"}}, false},
      {{{"JOURNAL_STREAM", ":" + named.substr(named.find(':') + 1)}}, false},
      {{{"JOURNAL_STREAM", named.substr(0, named.find(':'))}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    EXPECT_EQ(is_journal_stream(stream.fd(), testing::environment_of(c.env)), c.journal);
  }
}

TEST(JournalStream, EveryLineGetsThePrefix) {
  // A prefix goes where a line begins, not after each newline: "one\n" gets one prefix, not a
  // second after its end, and an empty text gets none.
  const std::pair<std::string, std::string> cases[] = {
      {"one\n", "<4>one\n"},
      {"panicked\nat a\nat b\n", "<4>panicked\n<4>at a\n<4>at b\n"},
      {"no newline", "<4>no newline"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    std::string line = text;
    prefix_lines(line, "<4>");
    EXPECT_EQ(line, expected);
  }
  std::string unchanged = "a\nb\n";
  prefix_lines(unchanged, "");
  EXPECT_EQ(unchanged, "a\nb\n");
}

}  // namespace
}  // namespace wakemark::io
