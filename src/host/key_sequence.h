// Tells where the bytes of one key end: a single byte, a UTF-8 character, or
// the escape sequence of a cursor, function or Alt key.
#pragma once

namespace tullog {

class KeySequence {
 public:
  // Takes the next byte read for the key; true while more bytes belong to it.
  bool feed(unsigned char byte);

 private:
  enum class Stage { first, escape, escape_again, csi_start, csi, csi_bracket, ss3, utf8 };
  Stage stage_ = Stage::first;
  int continuation_bytes_ = 0;
};

}  // namespace tullog
