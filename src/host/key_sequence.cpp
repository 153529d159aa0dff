#include "host/key_sequence.h"

namespace tullog {

namespace {

constexpr unsigned char kEscape = 0x1b;

bool is_csi_parameter_or_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x3f; }

// How many continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
int utf8_continuation_count(unsigned char byte) {
  if (byte >= 0xc2 && byte <= 0xdf) return 1;
  if (byte >= 0xe0 && byte <= 0xef) return 2;
  if (byte >= 0xf0 && byte <= 0xf4) return 3;
  return 0;
}

}  // namespace

bool KeySequence::feed(unsigned char byte) {
  switch (stage_) {
    case Stage::first:
      if (byte == kEscape) {
        stage_ = Stage::escape;
        return true;
      }
      continuation_bytes_ = utf8_continuation_count(byte);
      stage_ = Stage::utf8;
      return continuation_bytes_ > 0;
    case Stage::escape:
    case Stage::escape_again:
      if (byte == '[') {
        stage_ = Stage::csi_start;
        return true;
      }
      if (byte == 'O') {
        stage_ = Stage::ss3;
        return true;
      }
      // Alt with a cursor key may come as ESC ESC [ ...; Alt with any other key is ESC and the key.
      if (byte == kEscape && stage_ == Stage::escape) {
        stage_ = Stage::escape_again;
        return true;
      }
      return false;
    case Stage::csi_start:
      // The Linux console sends F1 to F5 as ESC [ [ and one letter.
      if (byte == '[') {
        stage_ = Stage::csi_bracket;
        return true;
      }
      stage_ = Stage::csi;
      return is_csi_parameter_or_intermediate(byte);
    case Stage::csi:
      return is_csi_parameter_or_intermediate(byte);
    case Stage::csi_bracket:
    case Stage::ss3:
      return false;
    case Stage::utf8:
      if ((byte & 0xc0) != 0x80) return false;
      return --continuation_bytes_ > 0;
  }
  return false;
}

}  // namespace tullog
