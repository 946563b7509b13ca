/*
 * Runs a real collector process for tests, with its output going to a temporary log file that also
 * tells when it is ready. The constructor picks a port and launches; stop and start can then cycle
 * the process on the same port, so base_url stays valid. A pid_ below zero means that no child is
 * running, and the destructor stops the child before it removes the log.
 */
#include "support/real_collector.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/build_paths.hpp"
#include "support/loopback_socket.hpp"

namespace wakemark::testing {
namespace {

constexpr auto READY_LIMIT = std::chrono::seconds(60);
const char* const READY_LINE = "Everything is ready";

// A true result also reaps the child, so it comes only once per process, and pid_ has to be reset
// afterwards.
bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::string real_collector_binary() {
  const char* binary = std::getenv("WAKEMARK_OTELCOL");
  return binary != nullptr ? binary : "";
}

RealCollector::RealCollector(std::string forward_to, std::map<std::string, std::string> settings)
    : forward_to_(std::move(forward_to)), settings_(std::move(settings)) {
  char path[] = "/tmp/wakemark-otelcol-log.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    throw std::runtime_error("cannot make the collector's log file");
  }
  ::close(fd);
  log_path_ = path;
  // A port found free may be taken before the collector binds it: then another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int probe = -1;
    port_ = bind_loopback(probe);
    ::close(probe);
    if (launch()) {
      return;
    }
  }
  throw std::runtime_error("the collector did not start: " + log());
}

RealCollector::~RealCollector() {
  stop();
  ::unlink(log_path_.c_str());
}

std::string RealCollector::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool RealCollector::launch() {
  std::map<std::string, std::string> environment = settings_;
  // These two are set last and so win over the same names in the settings. The collector sees only
  // this map: nothing is inherited from the test program's environment.
  environment["OTELCOL_LISTEN"] = "127.0.0.1:" + std::to_string(port_);
  environment["OTELCOL_FORWARD_TO"] = forward_to_;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : environment) {
    env_text.push_back(key + "=" + value);
  }
  const std::string binary = real_collector_binary();
  const std::string config = "--config=file:" + source_dir() + "/collector/configs/forward.yaml";
  std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>(config.c_str()),
                          nullptr};
  std::vector<char*> envp;
  for (std::string& entry : env_text) {
    // envp points into the strings of env_text, which must not grow or go away before execve.
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  // The log is kept across launches, so searches begin at its present end. Otherwise the ready
  // line of an earlier run would count for this one.
  const std::size_t log_start = log().size();
  pid_ = fork();
  if (pid_ == 0) {
    // It goes with the test program, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int log_fd = ::open(log_path_.c_str(), O_WRONLY | O_APPEND);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. The parent then sees the child end and throws, while _exit
    // keeps the child from running the test program's exit handlers.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + READY_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find(READY_LINE, log_start) != std::string::npos) {
      return true;
    }
    if (exited(pid_)) {
      pid_ = -1;
      // A taken port is the one failure reported as false: the constructor then tries another
      // port, while start throws because it must keep the old one.
      if (log().find("address already in use", log_start) != std::string::npos) {
        return false;
      }
      throw std::runtime_error("the collector ended at its start: " + log().substr(log_start));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  throw std::runtime_error("the collector was not ready within a minute: " +
                           log().substr(log_start));
}

// Asks with SIGTERM, allows 30 seconds, then kills and reaps the child. Without a running child it
// does nothing, so the destructor may follow an explicit stop.
void RealCollector::stop() {
  if (pid_ < 0) {
    return;
  }
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!exited(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void RealCollector::start() {
  if (pid_ < 0 && !launch()) {
    throw std::runtime_error("the collector's port was taken while it was stopped");
  }
}

std::string RealCollector::log() const {
  std::ifstream file(log_path_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Searches the whole log, including lines from runs before a restart. The text is looked for
// before the time is checked, so a limit of zero still gets one look.
bool RealCollector::wait_for_log(const std::string& text, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace wakemark::testing
