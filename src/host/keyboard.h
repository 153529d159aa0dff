// The key prompt's keyboard: standard input, read a key at a time.
#pragma once

namespace tullog {

// Discards the keys already typed on standard input.
void discard_waiting_keys();

// Waits for one key on standard input, raw and without echo, consumes all of
// the bytes it sends, and discards what arrives with it without a pause, for
// a quarter of a second at most; a terminating signal ends the wait.
void wait_for_key();

// What comes with the key (the rest of a paste, a key held down) is dropped
// until the keyboard has been quiet this long, but never for longer than the
// limit, so that a key held down cannot keep the prompt.
inline constexpr int kQuietKeyboardMilliseconds = 30;
inline constexpr int kLongestDiscardMilliseconds = 250;

}  // namespace tullog
