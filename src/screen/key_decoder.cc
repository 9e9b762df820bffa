/*
 * Decodes terminal input one byte at a time with a state machine. feed acts on the current state,
 * gathers parameter bytes or UTF-8 bits, and appends finished keys to a queue that takeKey empties
 * from the front. One byte may yield no key, one or two, so a caller drains the queue while hasKey
 * is true. tick ends a sequence that has stalled, and deadline tells when that is due; both count
 * from the sequence's first byte, so feed and tick must be given times from the same clock.
 */
#include "screen/key_decoder.h"

#include <cstdlib>

#include "base/cp437.h"

namespace tk {
namespace {

int keyForTilde(int param) {
  switch (param) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (param - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // The numbers skip 16, so F6 starts a new run at 17: 59 + 5 + 0 = 64. Number 21 gives 68,
      // which is F10.
      return kF1 + 5 + (param - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return kUnknown;
  }
}

// Final bytes shared by CSI and SS3 sequences: arrows, Home, End, F1-F4.
int keyForFinal(std::uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return kF1 + (final - 'P');
    default:
      return kUnknown;
  }
}

}  // namespace

void KeyDecoder::setEightBitCharset(const std::array<char32_t, 128>& upperHalf) {
  eightBit_ = true;
  upperHalf_ = upperHalf;
}

// Call only when hasKey is true: front and pop_front are undefined on an empty queue.
Key KeyDecoder::takeKey() {
  Key key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return startedMs_ + escapeDelayMs_;
}

void KeyDecoder::tick(std::int64_t nowMs) {
  if (state_ == State::kGround || nowMs < startedMs_ + escapeDelayMs_) return;
  // Escape alone is the Escape key; anything longer that never finished is
  // a key the PC keyboard does not have.
  emit(state_ == State::kAfterEscape ? charKey(kEscape) : extendedKey(kUnknown));
  state_ = State::kGround;
  pending_.clear();
}

// The deadline is not checked here. A late byte still joins the sequence unless tick has run
// first.
void KeyDecoder::feed(std::uint8_t byte, std::int64_t nowMs) {
  switch (state_) {
    case State::kGround:
      feedGround(byte, nowMs);
      return;
    case State::kAfterEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else {
        // Escape followed by something else (Alt and a key): the Escape key,
        // then that byte as a key of its own.
        emit(charKey(kEscape));
        // The state is reset before the byte is decoded, because a second ESC starts a sequence of
        // its own and a later reset would undo that.
        state_ = State::kGround;
        feedGround(byte, nowMs);
      }
      return;
    case State::kCsi:
      // '[' also lies in the range of final bytes, so this test must come first. It holds only
      // right after ESC [.
      if (byte == '[' && pending_.empty()) {
        pending_ += '[';  // the Linux console's F1-F5: ESC [ [ A to E
      } else if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(byte);
      } else if (byte >= 0x20 && byte <= 0x3F && pending_.size() < 32) {
        pending_ += static_cast<char>(byte);
      } else {
        // A control byte, a byte above 0x7E or a 33rd parameter byte ends up here. It is dropped
        // with the sequence, except ESC, which begins the next one.
        emit(extendedKey(kUnknown));
        state_ = State::kGround;
        pending_.clear();
        if (byte == 0x1B) feedGround(byte, nowMs);
      }
      return;
    case State::kSs3:
      finishSs3(byte);
      return;
    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        emit(extendedKey(kUnknown));
        state_ = State::kGround;
        feedGround(byte, nowMs);
        return;
      }
      // For é (C3 A9) the lead byte leaves 3, and 3 << 6 | 0x29 is 0xE9.
      utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
      if (--utf8Left_ == 0) {
        state_ = State::kGround;
        auto code = cp437FromUnicode(utf8Value_);
        // Codes below 128 are refused, so an overlong form can't pass for an ASCII key, nor ☺ for
        // a control key.
        if (code && *code >= 128) {
          emit(charKey(*code));
        } else {
          emit(extendedKey(kUnknown));
        }
      }
      return;
  }
}

void KeyDecoder::feedGround(std::uint8_t byte, std::int64_t nowMs) {
  if (byte == 0x1B) {
    state_ = State::kAfterEscape;
    startedMs_ = nowMs;
    pending_.clear();
  } else if (byte == '\r' || byte == '\n') {
    emit(charKey(kEnter));
  } else if (byte == 0x7F || byte == 0x08) {
    emit(charKey(kBackspace));
  } else if (byte < 0x80) {
    emit(charKey(byte));
  } else if (eightBit_) {
    auto code = cp437FromUnicode(upperHalf_[byte - 0x80]);
    emit(code && *code >= 128 ? charKey(*code) : extendedKey(kUnknown));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    startedMs_ = nowMs;
    // The lead byte sets how many continuation bytes follow and which of its own bits count: 0xE2
    // leaves two bytes to come and contributes 2.
    utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8Value_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
  } else {
    emit(extendedKey(kUnknown));
  }
}

void KeyDecoder::finishCsi(std::uint8_t final) {
  state_ = State::kGround;
  std::string params = std::move(pending_);
  // A moved-from string has no certain content, and the next sequence relies on an empty one.
  pending_.clear();
  if (params == "[") {
    emit(extendedKey(final >= 'A' && final <= 'E' ? kF1 + (final - 'A') : kUnknown));
    return;
  }
  if (final == '~') {
    // atoi stops at the first ';', so "3;5" gives 3 and the modifier is ignored. No parameter at
    // all gives 0, an unknown key.
    int first = std::atoi(params.c_str());
    // Bracketed paste markers carry no key: the pasted text follows as keys.
    if (first == 200 || first == 201) return;
    emit(extendedKey(keyForTilde(first)));
    return;
  }
  emit(extendedKey(keyForFinal(final)));
}

void KeyDecoder::finishSs3(std::uint8_t final) {
  state_ = State::kGround;
  pending_.clear();
  if (final == 'M') {
    emit(charKey(kEnter));  // keypad Enter
  } else if (final >= 'p' && final <= 'y') {
    emit(charKey('0' + (final - 'p')));  // keypad digits in application mode
  } else {
    emit(extendedKey(keyForFinal(final)));
  }
}

}  // namespace tk
