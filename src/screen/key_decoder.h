// Turns the bytes a terminal sends into keys: escape sequences into function
// and cursor keys, UTF-8 (or the bytes of an 8-bit character set) into code
// page 437 codes. Time comes in as an argument, so a lone Escape is told
// from the start of a sequence by the escape delay alone.
#ifndef THORNKEEPER_SCREEN_KEY_DECODER_H_
#define THORNKEEPER_SCREEN_KEY_DECODER_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "screen/keys.h"

namespace tk {

class KeyDecoder {
 public:
  // How long the rest of an escape sequence may take to arrive. Over a slow
  // link a sequence can come in pieces far apart; a lone Escape only ever
  // beeps, so it can wait that long.
  static constexpr std::int64_t kEscapeDelayMs = 1000;

  explicit KeyDecoder(std::int64_t escapeDelayMs = kEscapeDelayMs)
      : escapeDelayMs_(escapeDelayMs) {}

  // The terminal sends one byte per character in an 8-bit character set:
  // `upperHalf` gives the characters of bytes 0x80-0xFF (0: none).
  void setEightBitCharset(const std::array<char32_t, 128>& upperHalf);

  // Feeds one byte that arrived at `nowMs`.
  void feed(std::uint8_t byte, std::int64_t nowMs);
  // Lets time pass: a sequence left unfinished for the escape delay ends.
  void tick(std::int64_t nowMs);
  // When tick must be called next, or nothing if no sequence is pending.
  std::optional<std::int64_t> deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  Key takeKey();

 private:
  enum class State { kGround, kAfterEscape, kCsi, kSs3, kUtf8 };
  void feedGround(std::uint8_t byte, std::int64_t nowMs);
  void finishCsi(std::uint8_t final);
  void finishSs3(std::uint8_t final);
  void emit(Key key) { keys_.push_back(std::move(key)); }

  std::int64_t escapeDelayMs_;
  bool eightBit_ = false;
  std::array<char32_t, 128> upperHalf_{};
  State state_ = State::kGround;
  std::string pending_;  // bytes of the unfinished sequence, after ESC
  int utf8Left_ = 0;
  char32_t utf8Value_ = 0;
  std::int64_t startedMs_ = 0;
  std::deque<Key> keys_;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_KEY_DECODER_H_
