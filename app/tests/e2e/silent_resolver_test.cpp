// A collector named by a host name whose resolver never answers: the run ends within its export
// timeout, not when the abandoned name lookup gives up; and a collector named localhost is
// reached all the same. The program runs in a private network and mount namespace (root only),
// whose /etc/resolv.conf names a local server that takes every query and answers none.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "support/run_binary.hpp"
#include "support/test_collector.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark {
namespace {

// Exit codes of the helper that sets the namespace up, for what it could not do. CI runs the
// suite as root on the machine itself, where both work.
constexpr int NO_NAMESPACE = 77;
constexpr int NO_RESOLVER = 78;

bool loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                   ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  close(fd);
  return up;
}

// Bound on 127.0.0.1:53 and never read: every query waits for its timeout.
int silent_dns_server() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// Runs `inside` in a child process, in a private network and mount namespace whose resolver
// answers nothing and whose /etc/hosts is empty, then returns what it wrote to `report`; the
// test is skipped where the namespace cannot be made.
struct Isolated {
  bool made = false;
  std::string skip_reason;
};
Isolated run_isolated(const std::string& folder, const std::function<void()>& inside) {
  std::ofstream(folder + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n";
  std::ofstream(folder + "/hosts").flush();
  const pid_t helper = fork();
  if (helper == 0) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(NO_NAMESPACE);
    }
    const std::string resolv = folder + "/resolv.conf";
    const std::string hosts = folder + "/hosts";
    if (mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 || !loopback_up() ||
        silent_dns_server() < 0) {
      _exit(NO_RESOLVER);
    }
    inside();
    _exit(0);
  }
  int status = 0;
  if (waitpid(helper, &status, 0) != helper || !WIFEXITED(status)) {
    ADD_FAILURE() << "the helper did not exit";
    return {false, "the helper did not exit"};
  }
  if (WEXITSTATUS(status) == NO_NAMESPACE) {
    return {false, "needs root, for a private network and mount namespace"};
  }
  if (WEXITSTATUS(status) == NO_RESOLVER) {
    // As in a container, whose root may make a namespace but not bring its loopback up.
    return {false,
            "the private network could not be set up here (it needs CAP_NET_ADMIN and "
            "CAP_SYS_ADMIN)"};
  }
  return {true, ""};
}

// No /etc/hosts and no resolver: localhost is the loopback address all the same.
TEST(SilentResolver, ACollectorNamedLocalhostIsReachedWithoutHostsOrResolver) {
  const std::string folder = testing::make_temporary_directory();
  const std::string history =
      testing::WtmpBuilder().boot(100).shutdown(200).boot(300).write_temporary();
  const std::string report = folder + "/report";
  const Isolated isolated = run_isolated(folder, [&] {
    testing::TestCollector collector;
    testing::RunOptions options;
    options.environment = {
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://localhost:" + std::to_string(collector.port())},
        {"OTEL_BSP_EXPORT_TIMEOUT", "2000"},
        {"NO_COLOR", "1"}};
    const testing::RunResult result = testing::run_binary(::wakemark::testing::wakemark_binary(),
                                                          {"-n", "x", "-u", history}, options);
    std::ofstream(report) << result.status << " " << collector.requests().size() << "\n"
                          << result.standard_output << result.standard_error;
  });
  if (!isolated.made) {
    GTEST_SKIP() << isolated.skip_reason;
  }
  std::ifstream in(report);
  int exit_status = -1;
  std::size_t requests = 0;
  in >> exit_status >> requests;
  const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(exit_status, 0) << output;
  EXPECT_GE(requests, 1u) << output;
  EXPECT_THAT(output, ::testing::HasSubstr("[Ok(()), Ok(())]")) << output;
}

TEST(SilentResolver, TheRunEndsWithinItsExportTimeoutWhateverTheResolverDoes) {
  const std::string folder = testing::make_temporary_directory();
  const std::string history =
      testing::WtmpBuilder().boot(100).shutdown(200).boot(300).write_temporary();
  const std::string report = folder + "/report";
  // Each query waits 30 s, twice: a run that waits for the lookup takes a minute.
  const Isolated isolated = run_isolated(folder, [&] {
    testing::RunOptions options;
    options.environment = {{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector.example:4318"},
                           {"OTEL_BSP_EXPORT_TIMEOUT", "2000"},
                           {"NO_COLOR", "1"}};
    options.timeout_seconds = 120;
    const auto started = std::chrono::steady_clock::now();
    const testing::RunResult result = testing::run_binary(::wakemark::testing::wakemark_binary(),
                                                          {"-n", "x", "-u", history}, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ofstream(report) << result.status << " " << seconds << "\n"
                          << result.standard_output << result.standard_error;
  });
  if (!isolated.made) {
    GTEST_SKIP() << isolated.skip_reason;
  }
  std::ifstream in(report);
  int exit_status = -1;
  double seconds = 0;
  in >> exit_status >> seconds;
  const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(exit_status, 0) << output;
  // The flush gives up after the export timeout (2 s); the exit must not wait for the lookup
  // (60 s). The bound leaves room for a loaded machine.
  EXPECT_LT(seconds, 30.0) << output;
  EXPECT_THAT(output, ::testing::HasSubstr("Exporting timed out after 2 seconds")) << output;
  std::printf("from start to exit with a silent resolver and a 2 s export timeout: %.2f s\n",
              seconds);
}

}  // namespace
}  // namespace wakemark
