/*
 * Checks the exact warning for a history in which no boot was found. The text depends on the path
 * and format that were read, on what lies at the database's path and, where a tally is given, on
 * how reading went. Each test sets up these states with temporary files, links and databases and
 * compares the whole sentence, so a change of wording has to be made here too.
 */
#include "sessions/no_boot_warning.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"

namespace wakemark::sessions {
namespace {

// Goes through what the database's path can be: a database, nothing at all, a link without a
// target, and the very history that was read.
TEST(NoBootWarning, AHistoryWithoutBootsSaysWhereTheBootsAre) {
  const std::string database = testing::WtmpdbBuilder().write_temporary();
  using history::HistoryFormat;
  EXPECT_EQ(no_boot_warning("/var/log/wtmp", HistoryFormat::Wtmp, database),
            "no boot or shutdown record in \"/var/log/wtmp\": this system keeps its boots in " +
                database + ", which -u " + database + " reads");
  // The suffix gives a path beside the real database at which nothing was made, so the advice
  // turns to installing wtmpdb.
  EXPECT_EQ(no_boot_warning("/var/log/wtmp", HistoryFormat::Wtmp, database + ".missing"),
            "no boot or shutdown record in \"/var/log/wtmp\": where the system no longer writes "
            "boots to wtmp (Debian "
            "13 and later), wtmpdb keeps them (apt install wtmpdb, from Debian 13 on), in " +
                database + ".missing from the next boot on");
  // As wtmpdb's package leaves its database's path until the first boot it records.
  const std::string link = testing::make_temporary_directory() + "/wtmp.db";
  // Creating a symbolic link does not require its target to exist. The warning quotes the target
  // as the link stores it, in its relative form.
  std::filesystem::create_symlink("../../log/wtmp.db", link);
  EXPECT_EQ(no_boot_warning("/var/log/wtmp", HistoryFormat::Wtmp, link),
            "no boot or shutdown record in \"/var/log/wtmp\": " + link +
                " is a link to ../../log/wtmp.db, which does not exist yet: wtmpdb makes it when "
                "it records a boot (at "
                "the next boot, or with wtmpdb boot)");
  EXPECT_EQ(no_boot_warning(database, HistoryFormat::Wtmpdb, database),
            "no boot in the database \"" + database + "\": it holds no boot row");
}

// Where the database's path holds no database, the warning says what it holds, whether it was
// read itself (the default history falls back to it) or only named.
TEST(NoBootWarning, AWarningSaysWhatIsTrueOfTheDatabasesPath) {
  const std::string folder = testing::make_temporary_directory();
  const std::string empty = folder + "/empty.db";
  const std::string text = folder + "/text.db";
  // Opening the stream is enough to create the file; as nothing is written, it stays at zero
  // bytes.
  std::ofstream(empty).flush();
  // The temporary stream is destroyed at the end of the statement, which closes the file, so the
  // text is in place before a warning looks at it.
  std::ofstream(text) << "not a database\n";
  using history::HistoryFormat;
  // Where read and database are the same path, the text speaks of "the file". The last case reads
  // another path, so the same empty file has to be introduced by name as wtmpdb's database.
  const struct Case {
    std::string read;
    std::string database;
    std::string said;
  } cases[] = {
      {empty, empty, "the file is empty: no boot has been recorded in it yet"},
      {folder, folder, "the file is a directory, not a database"},
      {text, text, "the file is not an SQLite database"},
      {"/var/log/wtmp", empty,
       "wtmpdb's database " + empty +
           ", where this system may keep its boots, is empty: no boot has been recorded in it yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(no_boot_warning(c.read, HistoryFormat::Wtmp, c.database),
              "no boot or shutdown record in \"" + c.read + "\": " + c.said);
  }
}

// A path that names no history, or one that cannot be read, gets no advice about wtmpdb.
TEST(NoBootWarning, WhatCouldNotBeReadOrIsNoHistoryIsSaidAsSuch) {
  const std::string database = testing::WtmpdbBuilder().write_temporary();
  using history::HistoryFormat;
  // Order of precedence: with no login entries a read error is told first, and the 3 bad records
  // beside it go unmentioned; without a read error the bad records are counted, with a wording of
  // its own for one. As soon as there are entries, as in the last case with 2, the usual advice
  // returns in spite of the error.
  const struct Case {
    std::size_t entries;
    std::size_t record_errors;
    const char* read_error;  // null: none
    std::string said;
  } cases[] = {
      {0, 3, "Is a directory (os error 21)", "it could not be read: Is a directory (os error 21)"},
      {0, 1, nullptr, "its one record is not a login record (is it a wtmp file?)"},
      {0, 7, nullptr, "none of its 7 records is a login record (is it a wtmp file?)"},
      // Login records and a failed read later: a history, read in part.
      {2, 1, "Input/output error (os error 5)",
       "this system keeps its boots in " + database + ", which -u " + database + " reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    HistoryTally tally{c.entries, c.record_errors, std::nullopt};
    // The tally starts with no read error, and a null in the table must leave it that way.
    if (c.read_error != nullptr) {
      tally.read_error = c.read_error;
    }
    EXPECT_EQ(no_boot_warning("/var/log", HistoryFormat::Wtmp, database, tally),
              "no boot or shutdown record in \"/var/log\": " + c.said);
  }
}

}  // namespace
}  // namespace wakemark::sessions
