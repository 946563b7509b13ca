#pragma once

// A history fed to the program in parts, through a FIFO it reads as its file.
//   mkfifo(path, 0600); ... start the program on path ...
//   const int fd = open_fifo_for_writing(path);   // blocking writes; -1 if it never opened it

#include <string>

namespace wakemark::testing {

// Opens the FIFO for writing once the program has opened it for reading (waiting up to 20 s).
int open_fifo_for_writing(const std::string& path);

}  // namespace wakemark::testing
