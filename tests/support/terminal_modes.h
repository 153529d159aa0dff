// Looks at a terminal's modes and at the input waiting on it.
#pragma once

#include <string>

#include <termios.h>

namespace tullog {

termios modes_of(int fd);

// Whether two sets of modes are the same in every flag and in the read timing.
bool same_modes(const termios& a, const termios& b);

// Reads what arrives on `fd` until nothing more has come for `quiet_ms`.
std::string bytes_arriving(int fd, int quiet_ms);

// Reads the bytes waiting on a terminal, whole lines or not, and leaves its
// modes as they were.
std::string waiting_input(int fd);

}  // namespace tullog
