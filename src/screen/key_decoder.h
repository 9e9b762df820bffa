// Turns the bytes a terminal sends into keys: escape sequences into function
// and cursor keys, UTF-8 into code page 437 codes. Time comes in as an
// argument, so a lone Escape is told from the start of a sequence by the
// escape delay alone.
#ifndef THORNKEEPER_SCREEN_KEY_DECODER_H_
#define THORNKEEPER_SCREEN_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "screen/keys.h"

namespace tk {

class KeyDecoder {
 public:
  static constexpr std::int64_t kEscapeDelayMs = 40;

  // Feeds one byte that arrived at `nowMs`.
  void feed(std::uint8_t byte, std::int64_t nowMs);
  // Lets time pass: a sequence left unfinished for the escape delay ends.
  void tick(std::int64_t nowMs);
  // When tick must be called next, or nothing if no sequence is pending.
  std::optional<std::int64_t> deadline() const;

  bool hasKey() const { return !keys_.empty(); }
  Key takeKey();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8 };
  void feedGround(std::uint8_t byte, std::int64_t nowMs);
  void finishCsi(std::uint8_t final);
  void finishSs3(std::uint8_t final);
  void emit(Key key) { keys_.push_back(std::move(key)); }

  State state_ = State::kGround;
  std::string pending_;  // bytes of the unfinished sequence, after ESC
  int utf8Left_ = 0;
  char32_t utf8Value_ = 0;
  std::int64_t startedMs_ = 0;
  std::deque<Key> keys_;
};

}  // namespace tk

#endif  // THORNKEEPER_SCREEN_KEY_DECODER_H_
