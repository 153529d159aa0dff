// For a host without ppoll. Its poll may not take a terminal, the one
// descriptor these waits are for, so pselect waits, on a set made as large
// as the descriptor needs rather than the fixed FD_SETSIZE one: the host
// takes a set of any size when told so, and its bits are set here directly,
// as the size-checking macros would refuse them.
#define _DARWIN_UNLIMITED_SELECT 1

#include "host/descriptor_wait-posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include <sys/select.h>

namespace tullog {

int wait_on_descriptor(int fd, WaitFor what, const timespec* limit, const sigset_t& mask) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  using Word = std::remove_reference_t<decltype(fd_set{}.fds_bits[0])>;
  constexpr std::size_t kWordBits = sizeof(Word) * CHAR_BIT;
  const std::size_t place = static_cast<std::size_t>(fd);
  const std::size_t count = std::max(place / kWordBits + 1, sizeof(fd_set) / sizeof(Word));
  // Asked of calloc: a wait may come when memory has run out, and must not
  // throw then.
  const std::unique_ptr<Word, void (*)(void*)> words(static_cast<Word*>(std::calloc(count, sizeof(Word))), std::free);
  if (!words) {
    errno = ENOMEM;
    return -1;
  }
  words.get()[place / kWordBits] = static_cast<Word>(std::make_unsigned_t<Word>{1} << (place % kWordBits));
  fd_set* const set = reinterpret_cast<fd_set*>(words.get());
  fd_set* reading = what == WaitFor::input ? set : nullptr;
  fd_set* writing = what == WaitFor::output ? set : nullptr;
  const int ready = pselect(fd + 1, reading, writing, nullptr, limit, &mask);
  return ready > 0 ? 1 : ready;
}

}  // namespace tullog
