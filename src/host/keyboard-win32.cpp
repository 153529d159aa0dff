#include "host/keyboard.h"

#include <windows.h>

namespace tullog {

namespace {

constexpr DWORD kKeyboardHandle = STD_INPUT_HANDLE;

bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

void discard_waiting_keys() {
  const HANDLE keyboard = GetStdHandle(kKeyboardHandle);
  DWORD mode = 0;
  if (GetConsoleMode(keyboard, &mode)) FlushConsoleInputBuffer(keyboard);
}

// A key press counts; its release, a modifier key alone, the mouse and a
// change of the window's size do not.
void wait_for_key() {
  const HANDLE keyboard = GetStdHandle(kKeyboardHandle);
  DWORD before = 0;
  if (!GetConsoleMode(keyboard, &before)) return;
  // Ctrl-C is a key to read here, not a break.
  SetConsoleMode(keyboard, before & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                        ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD event{};
    DWORD count = 0;
    if (!ReadConsoleInputW(keyboard, &event, 1, &count)) break;
    if (count == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        !is_modifier(event.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  // What came with the key (the rest of a paste, a key held down) is dropped
  // until the keyboard is quiet, so that it does not reach the shell.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(kLongestDiscardMilliseconds);
  do {
    FlushConsoleInputBuffer(keyboard);
  } while (WaitForSingleObject(keyboard, static_cast<DWORD>(kQuietKeyboardMilliseconds)) == WAIT_OBJECT_0 &&
           GetTickCount64() < deadline);
  FlushConsoleInputBuffer(keyboard);
  SetConsoleMode(keyboard, before);
}

}  // namespace tullog
