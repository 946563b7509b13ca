// Entry point and the fixed order of the run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_reserve.hpp"
#include "base/thread_name.hpp"
#include "cli.hpp"
#include "crate_info.hpp"
#include "failure/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "sessions/record_boot_sessions.hpp"
#include "trace.hpp"
#include "tracing/trace_result.hpp"

namespace {

using namespace wakemark;

// A process started with a closed standard stream would otherwise hand that descriptor number
// to the next file it opens, and our output would land in it.
void reopen_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int opened = open("/dev/null", O_RDWR);
      if (opened != fd) {
        std::abort();
      }
    }
  }
}

// Everything from parsing to release runs here, on the entry thread, never on a worker.
int run_main_task(std::vector<std::string> words, Runtime& runtime) {
  CliOutcome outcome = parse_cli(words);
  if (auto* exit = std::get_if<CliExit>(&outcome)) {
    print_cli_exit(*exit);
    return exit->status;
  }
  Cli cli = std::move(std::get<Cli>(outcome));

  // The diagnostic log, then the trace pipeline.
  std::shared_ptr<tracing::TracerProvider> provider = trace(cli, runtime);
  tracing::Tracer tracer = provider->tracer(std::string(cli.tracer_name));

  logging::log(logging::Level::Info, "wakemark", [] {
    const CrateInfo& info = CrateInfo::get();
    return "Running " + info.name + " version " + info.version;
  });

  if (!cli.utmp_path_note.empty()) {
    logging::log(logging::Level::Info, "wakemark", [&] { return cli.utmp_path_note; });
  }
  sessions::record_boot_sessions(tracer, std::move(cli.utmp_path), cli.utmp_path_when_missing,
                                 cli.utmp_path_fallback);

  // The flush is the record's argument: with info filtered out it is not requested at all,
  // and the shutdown below exports whatever is still held.
  logging::log(logging::Level::Info, "wakemark", [&] {
    const std::vector<tracing::TraceResult> results = provider->force_flush();
    logging::Message message(tracing::format_flush_results(results));
    // In the journal, a run that lost spans shows among the warnings.
    if (std::any_of(results.begin(), results.end(),
                    [](const tracing::TraceResult& r) { return !r.ok(); })) {
      message.journal_level = logging::Level::Warn;
    }
    return message;
  });
  return 0;
}  // released in order: tracer, provider (shuts the pipeline down), cli

}  // namespace

// The stopping order, which the objects' scopes below keep:
//  1. run_main_task releases the tracer, then the provider. The provider shuts the batch
//     processor down first: its worker exports what is left, shuts the OTLP exporter down and
//     destroys it, which lets the HTTP client go (its traffic runs on the runtime) and closes
//     the way back for results still under way. Then the simple processor: its thread writes
//     the last lines and is joined. From here on no thread but the runtime's own can reach the
//     runtime.
//  2. runtime->shutdown() stops the runtime and joins its workers.
//  3. The runtime itself goes last, with its pending handlers (the ended worker among them).
int main(int argc, char** argv) {
  reopen_closed_standard_streams();
  std::signal(SIGPIPE, SIG_IGN);
  set_current_thread_name("main", /*also_os_name=*/false);
  const MemoryReserve reserve(MemoryReserve::DEFAULT_BYTES);

  std::optional<Runtime> runtime;
  try {
    runtime.emplace(Runtime::build());
  } catch (const FatalError&) {
    return FATAL_EXIT_STATUS;
  }

  int status = FATAL_EXIT_STATUS;
  try {
    status = run_main_task(std::vector<std::string>(argv, argv + argc), *runtime);
  } catch (const FatalError&) {
    // Reported where it was raised; the unwinding has released the run's resources.
  } catch (const std::bad_alloc&) {
    // Anywhere else on the way (set-up, the flush): a fatal failure all the same, never an abort.
    report_fatal("memory ran out");
  }
  runtime->shutdown();
  return status;
}
