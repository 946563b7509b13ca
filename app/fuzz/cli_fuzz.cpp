// Any command line (words cut at NUL bytes): the parser never throws, a help request or an
// error goes to the right stream with the right status as valid UTF-8, and an accepted
// command line, written back in long form, parses to the same options.
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "cli.hpp"
#include "fuzz_input.hpp"

using namespace wakemark;
using wakemark::fuzz::property_violated;

namespace {

std::vector<std::string> long_form(const Cli& cli) {
  return {"wakemark",      "--otlp-endpoint", cli.otlp_endpoint, "--utmp-path",
          cli.utmp_path,   "--service-name",  cli.service_name,  "--tracer-name",
          cli.tracer_name, "--host-name",     cli.host_name};
}

bool same(const Cli& a, const Cli& b) {
  return a.otlp_endpoint == b.otlp_endpoint && a.utmp_path == b.utmp_path &&
         a.service_name == b.service_name && a.tracer_name == b.tracer_name &&
         a.host_name == b.host_name;
}

void check_exit(const CliExit& exit) {
  const bool help =
      exit.status == 0 && !exit.standard_output.empty() && exit.standard_error.empty();
  const bool error = exit.status == CLI_ERROR_STATUS && exit.standard_output.empty() &&
                     exit.standard_error.starts_with("error: ");
  if (!(help || error) || !is_valid_utf8(exit.standard_output) ||
      !is_valid_utf8(exit.standard_error)) {
    property_violated();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = fuzz::split_at_nul(data, size);
  try {
    const CliOutcome outcome = parse_cli(words);
    if (const auto* exit = std::get_if<CliExit>(&outcome)) {
      check_exit(*exit);
      return 0;
    }
    const Cli& cli = std::get<Cli>(outcome);
    for (const std::string* value : {&cli.otlp_endpoint, &cli.utmp_path, &cli.service_name,
                                     &cli.tracer_name, &cli.host_name}) {
      if (!is_valid_utf8(*value)) {
        property_violated();
      }
    }
    const CliOutcome again = parse_cli(long_form(cli));
    const auto* round_trip = std::get_if<Cli>(&again);
    if (round_trip == nullptr || !same(*round_trip, cli)) {
      property_violated();
    }
  } catch (...) {
    property_violated();
  }
  return 0;
}
