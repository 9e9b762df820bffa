/*
 * Checks the decoder by feeding it byte strings with invented times and comparing all the keys
 * that come out, so a surplus key fails a test as surely as a missing one. Most tables go through
 * decode, which uses a new decoder and one moment for all bytes. The tests of delays call feed and
 * tick themselves. No clock is read, so the results don't depend on the speed of the machine.
 */
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tk {
namespace {

// Empties the queue, so a second call on the same decoder returns only the keys that came since.
std::vector<Key> take(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (decoder.hasKey()) keys.push_back(decoder.takeKey());
  return keys;
}

// Feeds all bytes at one moment, as one read from the terminal gives them.
std::vector<Key> decode(const std::string& bytes, std::int64_t nowMs = 0) {
  // tick is never called here, so a sequence left unfinished at the end of `bytes` adds no key.
  KeyDecoder decoder;
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), nowMs);
  return take(decoder);
}

// Writes keys as decimal byte values, since many hold NUL or control characters that would not
// print: the Up key becomes "0,72,".
std::string show(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& key : keys) {
    // Without the cast, code 130 would come out as -126 where char is signed.
    for (char c : key) out += std::to_string(static_cast<unsigned char>(c)) + ",";
    out += " ";
  }
  return out;
}

Key unknown() { return extendedKey(kUnknown); }

TEST(KeyDecoder, OrdinaryBytes) {
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"a", {"a"}},
      {"Qq 7", {"Q", "q", " ", "7"}},
      {"\r", {charKey(kEnter)}},
      {"\n", {charKey(kEnter)}},
      {"\t", {charKey(kTab)}},
      {"\x7F", {charKey(kBackspace)}},
      {"\x08", {charKey(kBackspace)}},
      {"\x01", {charKey(1)}},
  };
  for (const auto& [bytes, keys] : cases) EXPECT_EQ(decode(bytes), keys) << show(keys);
}

// However many bytes a character takes, it must give exactly one key, even when that key is the
// unknown one.
TEST(KeyDecoder, Utf8BecomesCodePage437Keys) {
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"é", {charKey(130)}},
      {"Ü", {charKey(154)}},
      {"░", {charKey(176)}},
      {"ß", {charKey(225)}},
      {"■", {charKey(254)}},
      {"aéb", {"a", charKey(130), "b"}},
      // Not in the code page, or a glyph of a control code: no PC key.
      {"€", {unknown()}},
      {"☺", {unknown()}},
      {"\xF0\x9F\x98\x80", {unknown()}},
  };
  for (const auto& [bytes, keys] : cases) EXPECT_EQ(decode(bytes), keys) << bytes;
}

// The number of unknown keys depends on where the decoder gives up. 0xC0 is refused as a lead
// byte, so the byte after it counts as a second error. 0xE0 and 0xED are accepted, and only the
// finished value (0 or 0xD800) is refused, which makes one key for three bytes.
TEST(KeyDecoder, InvalidUtf8GivesUnknownKeysAndKeepsWhatFollows) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xFFa" would
  // be read as one oversized character.
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"\x80", {unknown()}},                 // a continuation byte alone
      {"\xC0\xAF", {unknown(), unknown()}},  // an overlong lead
      {"\xFF"
       "a",
       {unknown(), "a"}},  // never in UTF-8
      {"\xC3"
       "a",
       {unknown(), "a"}},  // cut short by an ASCII byte
      {"\xE2\x96"
       "\x1B[A",
       {unknown(), extendedKey(kUp)}},
      {"\xE0\x80\x80", {unknown()}},  // overlong NUL
      {"\xED\xA0\x80", {unknown()}},  // a surrogate
  };
  for (const auto& [bytes, keys] : cases) EXPECT_EQ(decode(bytes), keys) << show(keys);
}

// Several spellings lead to one key, because terminals differ in what they send. The parameters
// reach the key only through the first number: "15;2~" is read as 15 and gives 59 + 4, F5.
TEST(KeyDecoder, EscapeSequencesBecomeTwoCharacterKeys) {
  const std::pair<std::string, int> cases[] = {
      {"\x1B[A", kUp},
      {"\x1B[B", kDown},
      {"\x1B[C", kRight},
      {"\x1B[D", kLeft},
      {"\x1BOA", kUp},
      {"\x1BOD", kLeft},
      {"\x1B[H", kHome},
      {"\x1B[F", kEnd},
      {"\x1BOH", kHome},
      {"\x1BOF", kEnd},
      {"\x1B[1~", kHome},
      {"\x1B[4~", kEnd},
      {"\x1B[7~", kHome},
      {"\x1B[8~", kEnd},
      {"\x1B[2~", kInsert},
      {"\x1B[3~", kDelete},
      {"\x1B[5~", kPageUp},
      {"\x1B[6~", kPageDown},
      {"\x1BOP", kF1},
      {"\x1BOQ", kF1 + 1},
      {"\x1BOR", kF1 + 2},
      {"\x1BOS", kF1 + 3},
      {"\x1B[11~", kF1},
      {"\x1B[12~", kF1 + 1},
      {"\x1B[13~", kF1 + 2},
      {"\x1B[14~", kF1 + 3},
      {"\x1B[15~", kF1 + 4},
      {"\x1B[17~", kF1 + 5},
      {"\x1B[18~", kF1 + 6},
      {"\x1B[19~", kF1 + 7},
      {"\x1B[20~", kF1 + 8},
      {"\x1B[21~", kF1 + 9},
      {"\x1B[23~", kF11},
      {"\x1B[24~", kF12},
      // With modifiers the key stays the same key.
      {"\x1B[1;5A", kUp},
      {"\x1B[1;2P", kF1},
      {"\x1B[3;5~", kDelete},
      {"\x1B[15;2~", kF1 + 4},
      // The Linux console's F1-F5.
      {"\x1B[[A", kF1},
      {"\x1B[[C", kF1 + 2},
      {"\x1B[[E", kF1 + 4},
  };
  for (const auto& [bytes, code] : cases) {
    // substr(1) leaves out the ESC, so that a failure message doesn't send a live sequence to the
    // terminal that shows it.
    EXPECT_EQ(decode(bytes), std::vector<Key>{extendedKey(code)}) << bytes.substr(1);
  }
}

TEST(KeyDecoder, KeypadInApplicationMode) {
  EXPECT_EQ(decode("\x1BOM"), std::vector<Key>{charKey(kEnter)});
  // Each sequence is complete at its third byte, so two in a row need no pause. The outer
  // parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(decode("\x1BOp\x1BOy"), (std::vector<Key>{"0", "9"}));
}

TEST(KeyDecoder, UnknownSequencesGiveTheUnknownKey) {
  // The sequence cut short by \x01 loses that byte too, while the x after it is a key again. The
  // paste markers must add nothing, not even an unknown key.
  const std::pair<std::string, std::vector<Key>> cases[] = {
      {"\x1B[Z", {unknown()}},
      {"\x1B[99~", {unknown()}},
      {"\x1B[~", {unknown()}},
      {"\x1BOz", {unknown()}},
      {"\x1B[1\x1B[A", {unknown(), extendedKey(kUp)}},  // cut short by a new sequence
      {"\x1B[1\x01x", {unknown(), "x"}},
      // Pasted text between its markers: the text alone, as keys.
      {"\x1B[200~ab\x1B[201~", {"a", "b"}},
  };
  for (const auto& [bytes, keys] : cases) EXPECT_EQ(decode(bytes), keys) << bytes.substr(1);
}

TEST(KeyDecoder, SequenceSplitAcrossFeedsWithinTheDelay) {
  KeyDecoder decoder;
  decoder.feed(0x1B, 100);
  // The sequence began at 100 and may run until 1100, so this tick must leave it alone.
  decoder.tick(110);
  decoder.feed('[', 120);
  decoder.tick(130);
  decoder.feed('1', 130);
  decoder.feed('5', 135);
  EXPECT_FALSE(decoder.hasKey());
  decoder.feed('~', 139);
  EXPECT_EQ(take(decoder), std::vector<Key>{extendedKey(kF1 + 4)});
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // A UTF-8 character split between reads waits under the same deadline as an escape sequence.
  decoder.feed(0xC3, 200);
  decoder.tick(230);
  decoder.feed(0xA9, 230);
  EXPECT_EQ(take(decoder), std::vector<Key>{charKey(130)});
}

TEST(KeyDecoder, LoneEscapeAfterTheDelay) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed(0x1B, 1000);
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::kEscapeDelayMs);
  // One millisecond early nothing may happen; at the deadline itself the key must come.
  decoder.tick(1000 + KeyDecoder::kEscapeDelayMs - 1);
  EXPECT_FALSE(decoder.hasKey());
  decoder.tick(1000 + KeyDecoder::kEscapeDelayMs);
  EXPECT_EQ(take(decoder), std::vector<Key>{charKey(kEscape)});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  // What comes afterwards starts afresh.
  decoder.feed('[', 2000);
  // With the Escape key already given, '[' and 'A' must not be taken for the rest of an arrow key.
  decoder.feed('A', 2000);
  EXPECT_EQ(take(decoder), (std::vector<Key>{"[", "A"}));
}

TEST(KeyDecoder, UnfinishedSequencesEndAtTheDelay) {
  const std::pair<std::string, Key> cases[] = {
      {"\x1B[", unknown()},
      {"\x1B[1;5", unknown()},
      {"\x1BO", unknown()},
      {"\xE2\x96", unknown()},
  };
  for (const auto& [bytes, key] : cases) {
    KeyDecoder decoder;
    for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), 0);
    EXPECT_FALSE(decoder.hasKey()) << bytes.substr(1);
    decoder.tick(KeyDecoder::kEscapeDelayMs);
    EXPECT_EQ(take(decoder), std::vector<Key>{key}) << bytes.substr(1);
    // The time is earlier than that of the tick above, which doesn't matter: an ordinary byte in
    // the ground state ignores it. The x shows that nothing of the old sequence is left.
    decoder.feed('x', 100);
    EXPECT_EQ(take(decoder), std::vector<Key>{"x"}) << bytes.substr(1);
  }
}

TEST(KeyDecoder, EscapeBeforeAnotherKeyIsTheEscapeKeyThenThatKey) {
  EXPECT_EQ(decode("\x1Bx"), (std::vector<Key>{charKey(kEscape), "x"}));
  EXPECT_EQ(decode("\x1B\r"), (std::vector<Key>{charKey(kEscape), charKey(kEnter)}));
  // The second ESC both ends the first and opens a sequence, so Down survives whole.
  EXPECT_EQ(decode("\x1B\x1B[B"), (std::vector<Key>{charKey(kEscape), extendedKey(kDown)}));
}

TEST(KeyDecoder, SequencesSplitByASlowLinkAreOneKey) {
  // Pieces as a laggy connection delivers them: (byte, arrival in ms).
  using Pieces = std::vector<std::pair<std::uint8_t, std::int64_t>>;
  const std::pair<Pieces, Key> cases[] = {
      {{{0x1B, 0}, {'[', 400}, {'6', 400}, {'~', 400}}, extendedKey(kPageDown)},
      {{{0x1B, 0}, {'[', 0}, {'6', 350}, {'~', 900}}, extendedKey(kPageDown)},
      {{{0x1B, 0}, {'[', 200}, {'B', 950}}, extendedKey(kDown)},
      {{{0x1B, 0}, {'O', 600}, {'A', 600}}, extendedKey(kUp)},
  };
  for (const auto& [pieces, key] : cases) {
    KeyDecoder decoder;
    for (const auto& [byte, at] : pieces) {
      // tick comes first, as feed alone never ends a sequence by time; without it these cases
      // would pass with any delay. The last piece arrives at 950 at the latest, under the 1000
      // counted from the ESC at 0.
      decoder.tick(at);
      decoder.feed(byte, at);
    }
    EXPECT_EQ(take(decoder), std::vector<Key>{key}) << show({key});
  }
}

TEST(KeyDecoder, TheEscapeDelayIsTheOneGiven) {
  KeyDecoder quick(25);
  quick.feed(0x1B, 100);
  EXPECT_EQ(quick.deadline(), 125);
  quick.tick(125);
  EXPECT_EQ(take(quick), std::vector<Key>{charKey(kEscape)});
  // A sequence slower than that comes apart, as the user asked.
  quick.feed(0x1B, 200);
  quick.feed('[', 200);
  // The deadline was 225, so ESC [ ends here as an unknown key and the B that follows is a plain
  // letter.
  quick.tick(300);
  quick.feed('B', 300);
  EXPECT_EQ(take(quick), (std::vector<Key>{unknown(), "B"}));
}

TEST(KeyDecoder, EightBitTerminalsSendOneBytePerCharacter) {
  std::array<char32_t, 128> latin1{};
  // In Latin-1 a byte from 0xA0 up equals its Unicode value. The first 32 entries stay 0, which is
  // why 0x85 below gives an unknown key.
  for (int byte = 0xA0; byte <= 0xFF; ++byte) latin1[byte - 0x80] = static_cast<char32_t>(byte);
  KeyDecoder decoder;
  decoder.setEightBitCharset(latin1);
  const std::string bytes = "\xE9q\xFC\x85\xA4\x1B[A";
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), 0);
  // é and ü are their code page 437 keys at once; a control code and a
  // character that code page 437 lacks (the currency sign) are unknown keys.
  EXPECT_EQ(take(decoder), (std::vector<Key>{charKey(130), "q", charKey(129), unknown(), unknown(),
                                             extendedKey(kUp)}));
  // In UTF-8 mode 0xE9 would wait for two more bytes; here no upper-half byte may leave a sequence
  // pending.
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

}  // namespace
}  // namespace tk
