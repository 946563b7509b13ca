/*
 * Builds small journals, opens them through open_login_history and compares the entries they give,
 * written out as text, with the expected boots and shutdowns. The same journal is read by its file
 * name and by its folder, and names_journal is checked on its own for telling journals from other
 * paths. A damaged file within a folder has to give one error entry, while a journal that cannot
 * be opened at all has to throw FatalError. Tests that need a real journal file are skipped where
 * none can be built.
 */
#include "history/journal_history.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "support/captured_stderr.hpp"
#include "support/describe_record.hpp"
#include "support/journal_builder.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::history {
namespace {

using ::testing::ElementsAreArray;
using testing::JournalBuilder;

// Each boot starts at the kernel's boot time (realtime less monotonic), and ends at journald's
// stop entry where it has one; boots come in time order, whatever order the file has them in.
TEST(JournalHistory, EachBootIsABootThenItsStopEntry) {
  struct Case {
    const char* name;
    JournalBuilder journal;
    std::vector<std::string> entries;
  };
  // Times are in microseconds, and the numbers in braces count from the boot. In the first case
  // the boot stays at 1000000000 although its first entry comes 5000000 later, and the stop at
  // 7000000 gives 1007000000. A boot built without a stop time gives no Shutdown, even when
  // another boot follows.
  const Case cases[] = {
      {"a clean shutdown",
       JournalBuilder().boot(1'000'000'000, {5'000'000, 6'000'000}, 7'000'000),
       {"Boot t=1000000000", "Shutdown t=1007000000", "EOF"}},
      {"a crash, then the running boot",
       JournalBuilder().boot(1'000'000, {10}).boot(2'000'000, {20, 30}),
       {"Boot t=1000000", "Boot t=2000000", "EOF"}},
      {"a boot of one entry", JournalBuilder().boot(42'000'123, {7}), {"Boot t=42000123", "EOF"}},
      {"a later boot first in the file",
       JournalBuilder().boot(5'000'000, {1}, 2).boot(1'000'000, {1}, 3),
       {"Boot t=1000000", "Shutdown t=1000003", "Boot t=5000000", "Shutdown t=5000002", "EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> file = c.journal.write_temporary();
    if (!file) {
      // The skip returns from the whole test, so the remaining cases are not tried either.
      GTEST_SKIP() << "systemd-journal-remote is not installed here (scripts/setup.sh)";
    }
    // Both paths must give the same entries, so the folder must hold no other journal.
    for (const std::string& path : {*file, std::filesystem::path(*file).parent_path().string()}) {
      SCOPED_TRACE(path);
      EXPECT_TRUE(names_journal(path));
      const std::unique_ptr<LoginHistory> history = open_login_history(path);
      EXPECT_EQ(history->format(), HistoryFormat::Journal);
      EXPECT_THAT(testing::describe_all(*history), ElementsAreArray(c.entries));
    }
  }
}

TEST(JournalHistory, ANameOrAFolderOfJournalFilesIsAJournal) {
  const std::string folder = testing::make_temporary_directory();
  std::filesystem::create_directories(folder + "/machine");
  EXPECT_FALSE(names_journal(folder));
  // The file is empty and lies one folder down, so its name alone makes the outer folder a
  // journal; the empty subfolder did not. The trailing ~ is how journald marks a file that was not
  // closed cleanly.
  std::ofstream(folder + "/machine/system@abc.journal~").flush();
  EXPECT_TRUE(names_journal(folder));
  EXPECT_TRUE(names_journal("/nowhere/system.journal"));
  EXPECT_FALSE(names_journal("/var/log/wtmp"));
  EXPECT_FALSE(names_journal("/nowhere/.journal"));
}

// A file of the folder that cannot be read (here one whose header was overwritten, which every
// libsystemd refuses) is a record error naming it, and the other files are read.
TEST(JournalHistory, AnUnreadableFileOfTheFolderIsARecordErrorAndTheRestIsRead) {
  const std::optional<std::string> file =
      JournalBuilder().boot(1'000'000, {10}, 20).boot(2'000'000, {10}).write_temporary();
  if (!file) {
    GTEST_SKIP() << "systemd-journal-remote is not installed here (scripts/setup.sh)";
  }
  const std::string folder = std::filesystem::path(*file).parent_path().string();
  const std::string corrupt = folder + "/system@0123456789abcdef-0123456789abcdef.journal~";
  std::filesystem::copy_file(*file, corrupt);
  // Opening for both reading and writing keeps the file's contents, so only its first eight bytes,
  // the signature, change. Opening for writing alone would empty it.
  std::fstream(corrupt, std::ios::in | std::ios::out | std::ios::binary).write("NOTAJRNL", 8);

  const std::unique_ptr<LoginHistory> history = open_login_history(folder);
  const std::vector<std::string> entries = testing::describe_all(*history);
  // One error, three entries of the intact file and EOF. Stopping here on another count keeps the
  // indexing below within bounds.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_THAT(entries[0], ::testing::StartsWith("error: the journal file \"" + corrupt +
                                                "\" could not be read: "));
  EXPECT_THAT(std::vector<std::string>(entries.begin() + 1, entries.end()),
              ElementsAreArray({"Boot t=1000000", "Shutdown t=1000020", "Boot t=2000000", "EOF"}));
}

TEST(JournalHistory, AJournalThatCannotBeOpenedIsFatal) {
  testing::CapturedStderr stderr_capture;
  try {
    (void)open_login_history("/nonexistent/system.journal");
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "no fatal failure";
  } catch (const FatalError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith(
                                  "could not open the journal \"/nonexistent/system.journal\": "));
  }
}

}  // namespace
}  // namespace wakemark::history
