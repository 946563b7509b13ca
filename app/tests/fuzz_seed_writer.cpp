// Writes the fuzz targets' seed corpora from the test fixtures:
//   build/app/tests/fuzz_seed_writer app/fuzz/corpus
// Run it again when the fixtures change; the files are committed.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/wtmp_builder.hpp"

namespace {

using wakemark::testing::RecordBuilder;
using wakemark::testing::WtmpBuilder;

// Puts one NUL between neighbouring words and none after the last, so the words a, b, c become
// five bytes. An empty word still shows, as two NULs in a row.
std::string nul_joined(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator is a string built with length one, because the literal "\0" would convert to
    // an empty string and the words would run together.
    out += (i == 0 ? "" : std::string(1, '\0')) + words[i];
  }
  return out;
}

// A seed is named by its place in the list, so adding one in the middle shifts the contents of the
// files after it, while adding one at the end leaves them alone. A folder that exists already is
// kept; one that cannot be made throws.
void write_seeds(const std::filesystem::path& folder, const std::vector<std::string>& seeds) {
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Binary mode and the string's own length keep NULs and line ends as they are. The unnamed
    // stream is closed when the statement ends.
    std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
}

// One record to a seed. Ordinary entries stand beside a host that is not UTF-8, a user of 32
// characters that leaves its field no NUL, a negative microsecond count and the unknown types 42
// and -1.
std::vector<std::string> record_seeds() {
  using namespace wakemark::testing;
  return {
      boot_record(1'700'000'000, 123'456).str(),
      shutdown_record(1'700'003'600).str(),
      RecordBuilder().type(1).line("~").user("runlevel").host("6.1.0-18-amd64").time(5).str(),
      RecordBuilder()
          .type(7)
          .pid(4242)
          .line("pts/0")
          .user("alice")
          .host("192.0.2.7")
          .session(3)
          .time(9)
          .str(),
      RecordBuilder().type(8).pid(4242).line("pts/0").time(10).str(),
      RecordBuilder().type(6).pid(1).line("tty1").user("LOGIN").time(3).str(),
      RecordBuilder().type(2).host("\xff\xfe").time(1).str(),
      RecordBuilder().type(7).user("0123456789abcdef0123456789abcdef").time(1).str(),
      RecordBuilder().type(2).time(0, -1).str(),
      RecordBuilder().type(42).str(),
      RecordBuilder().type(-1).str(),
      std::string(384, '\0'),
  };
}

std::vector<std::string> reader_seeds() {
  // The first byte is the length of the read pattern that follows it (0xFF: interrupted,
  // 0xFE: failed, other: a read of at most that many bytes, 0: as many as asked).
  const auto with_pattern = [](const std::string& pattern, const std::string& body) {
    // The length takes a single byte, so a pattern may have at most 255 bytes. "\xc8\xfe" comes
    // out as 02 C8 FE and then the body: a read of at most 200 bytes, then a failed one.
    return std::string(1, static_cast<char>(pattern.size())) + pattern + body;
  };
  WtmpBuilder long_file;
  // 24 boots, each with its shutdown 50 later, at 0 and 50 up to 2300 and 2350: 48 records in
  // rising time order.
  for (int i = 0; i < 24; ++i) {
    long_file.boot(i * 100).shutdown(i * 100 + 50);
  }
  return {
      with_pattern("", ""),
      with_pattern("", WtmpBuilder().boot(1).shutdown(2).bytes()),
      with_pattern("", WtmpBuilder().boot(1).shutdown(2).partial(100).bytes()),
      with_pattern("\x01", WtmpBuilder().boot(1).bytes()),
      with_pattern("\xc8\xfe", WtmpBuilder().boot(1).boot(2).boot(3).boot(4).bytes()),
      with_pattern("\xff\x64\xfe\xfe\x00",
                   WtmpBuilder().boot(1).run_level(2).user_process(3, "bob").bytes()),
      with_pattern("\x00", long_file.bytes()),
      with_pattern("\x07\xfe\x80", long_file.bytes()),
      // Two failed reads to every byte read: the most results a body can give.
      with_pattern("\xfe\x01\xfe",
                   WtmpBuilder().boot(1).shutdown(2).boot(3).shutdown(4).partial(10).bytes()),
  };
}

// Each seed is the filter text itself, without framing. Bare levels and target=level pairs are
// mixed with broken forms, such as a bracket left open or nothing after the equals sign.
std::vector<std::string> filter_seeds() {
  return {"",
          "info",
          "warn",
          "INFO",
          "3",
          "0",
          "off",
          ",,info,,",
          "wakemark=debug",
          "runtime=debug,info",
          "opentelemetry_sdk=trace,opentelemetry_sdk::provider=error",
          "wakemark=",
          "=info,a b,[x",
          "[export{status=}]",
          "warn,[export{status=500}]=debug,[flush]",
          "http[export{status=200 attempt}]=trace",
          "nonsense=verbose",
          "[{a=1}]=5"};
}

// A seed is a whole argument list, program name first; NUL can separate the words because no
// argument can contain one. -h stands both before and after an unknown option, and values come
// attached, after an equals sign and as the next word.
std::vector<std::string> cli_seeds() {
  return {
      nul_joined({"wakemark", "-n", "myhost"}),
      nul_joined({"wakemark", "--host-name=h", "-u", "-rel/ path "}),
      nul_joined({"wakemark", "-h", "--bogus"}),
      nul_joined({"wakemark", "--bogus", "-h"}),
      nul_joined({"wakemark", "-nhost", "-ohttp://collector:4318", "-s", "svc", "-t", "", "--"}),
      nul_joined({"wakemark", "--otlp-endpoint", "x", "--utmp-path=/var/log/wtmp",
                  "--service-name=s", "--tracer-name", "t", "-n", "-h"}),
      nul_joined({"wakemark", "-n", "a", "--", "extra"}),
      nul_joined({"wakemark", "--host", "a"}),
      nul_joined({"wakemark", "-n", "\xff"}),
      nul_joined({"wakemark", "--help=yes"}),
      nul_joined({"wakemark"}),
      nul_joined({""})};
}

// The sampler's name comes first, then its argument, then further number texts. 4294967295 is the
// largest value 32 unsigned bits hold and 4294967296 the first beyond it; others try signs,
// spaces, leading zeros and hex.
std::vector<std::string> trace_config_seeds() {
  return {nul_joined({"traceidratio", "0.5"}),
          nul_joined({"parentbased_traceidratio", "+1e-3", "64", "10", "0"}),
          nul_joined({"traceidratio", "nan"}),
          nul_joined({"always_off", "", "4294967295", "4294967296", "-1"}),
          nul_joined({"bogus"}),
          nul_joined({"xray", "1", " 12", "12 ", "0x10"}),
          nul_joined({"parentbased_always_on", "inf", "007"}),
          nul_joined({"always_on"})};
}

}  // namespace

int main(int argc, char** argv) {
  // Anything but exactly one argument ends here with status 2, before a file is touched.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // The folder name is what ties a list to its fuzz target, so the two have to change together.
  write_seeds(root / "decode_login_record_fuzz", record_seeds());
  write_seeds(root / "record_reader_fuzz", reader_seeds());
  write_seeds(root / "log_filter_fuzz", filter_seeds());
  write_seeds(root / "cli_fuzz", cli_seeds());
  write_seeds(root / "trace_config_fuzz", trace_config_seeds());
  return 0;
}
