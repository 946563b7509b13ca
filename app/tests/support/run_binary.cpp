/*
 * Forks and executes a program with an environment built for it, reads its two output pipes
 * through one poll loop until both end, then reaps it and turns the wait status into a number.
 * Arguments and environment are laid out before the fork, so the child only rearranges descriptors
 * and signals before it executes. One deadline covers both the reading and the wait for exit, and
 * a child that overruns it is killed.
 */
#include "support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace wakemark::testing {
namespace {

// Makes one read of at most `most` bytes. End of file, or an error other than EINTR, clears `open`
// and so ends the polling of that stream; an interrupted read is left to the next round.
void drain(int fd, std::string& into, bool& open, std::size_t most = 65536) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, std::min(most, sizeof buffer));
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    open = false;
  }
}

}  // namespace

RunResult run_binary(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closed before the fork, so that no reader exists from the child's first write on.
  if (options.stdout_mode == StdoutMode::BrokenPipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const bool slow = options.stdout_mode == StdoutMode::SlowNonBlocking;
  if (slow) {
    fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
  }
  std::map<std::string, std::string> environment = options.environment;
  for (const char* name : INHERITED_VARIABLES) {
    if (const char* value = std::getenv(name); value != nullptr && !environment.contains(name)) {
      environment[name] = value;
    }
  }
  if (options.journal_stream != JournalStream::None) {
    // Device and inode identify the pipe itself, so the child finds the same pair with fstat on
    // its own stream: device 13 and inode 4567 give "13:4567".
    struct stat status {};
    fstat(options.journal_stream == JournalStream::StandardOutput ? out_pipe[1] : err_pipe[1],
          &status);
    environment["JOURNAL_STREAM"] =
        std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  // Filled completely before `envp` points into it, as a later push_back could move the strings.
  std::vector<std::string> env_text;
  for (const auto& [key, value] : environment) {
    env_text.push_back(key + "=" + value);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env_text) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.stdout_mode == StdoutMode::Closed) {
      close(STDOUT_FILENO);
    } else {
      dup2(out_pipe[1], STDOUT_FILENO);
    }
    dup2(err_pipe[1], STDERR_FILENO);
    // An ignored SIGPIPE would be inherited through execve and change how the program meets a
    // broken pipe.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held a writing end, its own reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  bool out_open = out_pipe[0] >= 0;
  bool err_open = true;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  while (out_open || err_open) {
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    // The 200 ms limit brings the loop back to the deadline check even when the child writes
    // nothing.
    if (poll(fds, 2, 200) <= 0) {
      continue;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
      drain(out_pipe[0], result.standard_output, out_open, slow ? 4096 : 65536);
      if (slow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      drain(err_pipe[0], result.standard_error, err_open);
      if (options.on_standard_error) {
        options.on_standard_error(result.standard_error);
      }
    }
  }
  if (out_pipe[0] >= 0) {
    close(out_pipe[0]);
  }
  close(err_pipe[0]);
  // A program that closed both streams may still run: the deadline holds for its exit too.
  int wait_status = 0;
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// Of 10000 bytes, the last 8192 are printed, from offset 1808.
void PrintTo(const RunResult& result, std::ostream* out) {
  constexpr std::size_t SHOWN = 8192;
  const std::string& text = result.standard_error;
  *out << "status " << result.status << ", standard error"
       << (text.size() > SHOWN ? " (last " + std::to_string(SHOWN) + " bytes)" : std::string())
       << ":\n"
       << (text.size() > SHOWN ? text.substr(text.size() - SHOWN) : text);
}

}  // namespace wakemark::testing
