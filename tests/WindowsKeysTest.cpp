// Windows console key records as READKEY sees them, record by record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/CodePage.h"
#include "console/keys/WindowsKeys.h"

namespace console {

// Internal: the key decoder's tests print keys too.
static void PrintTo(Key key, std::ostream* os) {
  *os << (key.twoStep ? "0," : "") << int{key.code};
}

namespace {

using pc::one;
using pc::two;
using win::KeyRecord;

// Bits of controlKeyState, combined with | in the rows below. A record carries the modifiers held
// when it was made, so a row repeats them in each record that needs them: "ctrl_letter" has no
// press of Ctrl before it, only the bit.
constexpr std::uint32_t kLeftAlt = win::kLeftAltPressed;
constexpr std::uint32_t kRightAlt = win::kRightAltPressed;
constexpr std::uint32_t kLeftCtrl = win::kLeftCtrlPressed;
constexpr std::uint32_t kRightCtrl = win::kRightCtrlPressed;
constexpr std::uint32_t kShift = win::kShiftPressed;
constexpr std::uint32_t kNumLock = win::kNumLockOn;
// Marks the key rather than a modifier: the rows set it for the cursor block, the keypad's divide
// and Enter, and the right Alt.
constexpr std::uint32_t kEnhanced = win::kEnhancedKey;

// Virtual keys and scan codes of a US keyboard.
KeyRecord down(std::uint16_t vk, std::uint16_t scan, char16_t ch = 0, std::uint32_t state = 0) {
  // One press by default, and a character of 0 stands for a key that makes none. Designated
  // initializers have to follow the order in which KeyRecord declares its fields, or this does not
  // compile.
  return {.keyDown = true,
          .repeatCount = 1,
          .virtualKey = vk,
          .scanCode = scan,
          .unicodeChar = ch,
          .controlKeyState = state};
}
// Works on a copy and changes nothing but keyDown, so the release keeps its character. That is
// what lets "key_ups" show that a release gives no key even with a character in it.
KeyRecord up(KeyRecord r) {
  r.keyDown = false;
  return r;
}

// The press already has its own Alt bit set, while the release below has it cleared, since Alt is
// no longer held by then.
const KeyRecord kAltDown = down(0x12, 0x38, 0, kLeftAlt);
const KeyRecord kAltUp = up(down(0x12, 0x38));
// AltGr as Windows reports it: the right Alt together with a left Ctrl. "right_alt_keypad_6_5"
// leaves the Ctrl bit out, and there the digits build a code instead of being typed.
const KeyRecord kRightAltDown = down(0x12, 0x38, 0, kRightAlt | kLeftCtrl | kEnhanced);

// A keypad key: digits with Num Lock on, the cursor positions without.
KeyRecord keypad(int digit, std::uint16_t scan, std::uint32_t state) {
  bool numLock = (state & kNumLock) != 0;
  // With Num Lock the virtual key follows the digit, 8 giving 0x68. Without it the virtual key is
  // 0x24 whatever the digit, so only the scan code tells the keys apart: keypad(8, 0x48, 0) is
  // expected as two(72), and 72 is 0x48.
  auto vk = static_cast<std::uint16_t>(numLock ? 0x60 + digit : 0x24);
  // Only the left Alt takes the character away. With the right Alt and Num Lock the digit stays in
  // the record, and the rows expect it typed under AltGr but built into a code under the right Alt
  // alone.
  char16_t ch = numLock && !(state & kLeftAlt) ? static_cast<char16_t>('0' + digit) : 0;
  // The digit and the scan code must name the same key; nothing here checks that they do.
  return down(vk, scan, ch, state);
}

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only, as GoogleTest requires.
  std::string name;
  std::vector<KeyRecord> records;
  // What all the records give together, in order; which record gave which key is not told apart.
  std::vector<Key> keys;
};

// GoogleTest finds this through Case's namespace and prints the name instead of the object's raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Key> translateAll(const std::vector<KeyRecord>& records) {
  // One state for the whole row, because a surrogate pair or an Alt code spans several records,
  // and a new one for each row, so that nothing half built reaches the next.
  win::KeyState state;
  std::vector<Key> keys;
  for (const KeyRecord& r : records) {
    // A record may give no key, as a lone modifier does, or several, as one with a repeat count of
    // 3 does.
    std::vector<Key> some = win::translate(r, state);
    keys.insert(keys.end(), some.begin(), some.end());
  }
  return keys;
}

class WindowsKeys : public testing::TestWithParam<Case> {};

// The whole lists are compared, so a key too many fails as a missing one does, and a row with an
// empty list checks that nothing comes out.
TEST_P(WindowsKeys, RecordsGiveTheirCodes) {
  EXPECT_EQ(translateAll(GetParam().records), GetParam().keys);
}

// Expected two-step codes are in decimal and the scan codes in hexadecimal: plain F1 is 0x3B, so
// two(59), but two(94) with Ctrl and two(104) with Alt. Alt codes are built digit by digit: 6 then
// 5 is 65, and 3, 0, 0 is 300, which leaves 44 after taking off 256. The records named above must
// stay above this table, as they are initialized in the order they are defined.
const Case kCases[] = {
    // Characters, and what is taken and ignored around them.
    {"letter", {down('A', 0x1E, u'a'), up(down('A', 0x1E, u'a'))}, {one('a')}},
    {"shifted_letter", {down(0x10, 0x2A, 0, kShift), down('A', 0x1E, u'A', kShift)}, {one('A')}},
    {"modifiers_and_locks_alone",
     {down(0x10, 0x2A, 0, kShift), down(0x11, 0x1D, 0, kLeftCtrl), kAltDown, kAltUp,
      down(0x14, 0x3A), down(0x90, 0x45, 0, kEnhanced), down(0x91, 0x46), down(0xA0, 0x2A)},
     {}},
    {"key_ups", {up(down('A', 0x1E, u'a')), up(down(0x70, 0x3B)), up(down(0x0D, 0x1C, u'\r'))}, {}},
    {"code_page_852",
     {down(0xBA, 0x1A, u'ü'), down(0xDE, 0x28, u'ő'), down(0, 0, u'€')},
     {one(129), one(139), one(63)}},
    {"surrogate_pair_is_one_missing_character",
     {down(0, 0, 0xD83D), down(0, 0, 0xDE00)},
     {one(63)}},
    {"repeat_count",
     {[] {
       // down() sets a count of 1, so the record is built first and its count raised afterwards.
       KeyRecord r = down('X', 0x2D, u'x');
       r.repeatCount = 3;
       return r;
     }()},
     {one('x'), one('x'), one('x')}},
    {"ctrl_letter", {down('C', 0x2E, 3, kLeftCtrl)}, {one(3)}},
    // Ctrl+2, 6 and - without a character, as the console sends them, and with one, as xterm.js
    // does: the same key either way.
    {"ctrl_2_6_minus_by_virtual_key",
     {down('2', 0x03, 0, kLeftCtrl), down('6', 0x07, 0, kLeftCtrl), down(0xBD, 0x0C, 0, kRightCtrl),
      down('6', 0x07, 0, kLeftCtrl | kShift)},
     {two(3), one(30), one(31), one(30)}},
    {"ctrl_2_6_minus_by_character",
     {down('2', 0x03, u'2', kLeftCtrl), down('6', 0x07, u'6', kLeftCtrl),
      down(0xBD, 0x0C, u'-', kLeftCtrl)},
     {two(3), one(30), one(31)}},
    {"ctrl_other_digits_by_scan_code", {down('3', 0x04, 0, kLeftCtrl)}, {two(4)}},
    {"altgr_types_its_character",
     {kRightAltDown, down('Q', 0x10, u'@', kRightAlt | kLeftCtrl)},
     {one('@')}},
    // Only the left Alt makes keys two-step.
    {"right_alt_without_altgr_types_the_key",
     {down('X', 0x2D, u'x', kRightAlt), down(0x70, 0x3B, 0, kRightAlt)},
     {one('x'), two(59)}},

    // Two-step keys from the scan code, re-mapped for the modifiers.
    {"function_keys",
     {down(0x70, 0x3B), down(0x79, 0x44, 0, kShift), down(0x7A, 0x57, 0, kLeftCtrl),
      down(0x7B, 0x58, 0, kLeftAlt)},
     {two(59), two(93), two(137), two(140)}},
    {"alt_counts_before_ctrl_before_shift",
     {down(0x70, 0x3B, 0, kLeftAlt | kLeftCtrl | kShift), down(0x70, 0x3B, 0, kLeftCtrl | kShift)},
     {two(104), two(94)}},
    {"cursor_block",
     {down(0x26, 0x48, 0, kEnhanced), down(0x2E, 0x53, 0, kEnhanced | kLeftCtrl),
      down(0x24, 0x47, 0, kEnhanced | kShift), down(0x22, 0x51, 0, kEnhanced | kLeftAlt)},
     {two(72), two(147), two(71), two(161)}},
    {"keypad_without_num_lock",
     {keypad(8, 0x48, 0), keypad(5, 0x4C, 0), keypad(7, 0x47, kLeftCtrl)},
     {two(72), two(76), two(119)}},
    {"keypad_with_num_lock_types_digits",
     {keypad(8, 0x48, kNumLock), down(0x6E, 0x53, u'.', kNumLock)},
     {one('8'), one('.')}},
    {"keypad_divide_is_extended",
     {down(0x6F, 0x35, u'/', kEnhanced), down(0xBF, 0x35, u'/')},
     {two(53), one('/')}},
    {"keypad_enter_is_one_step",
     {down(0x0D, 0x1C, u'\r', kEnhanced), down(0x0D, 0x1C, u'\n', kEnhanced | kRightCtrl),
      down(0x0D, 0x1C, u'\r', kEnhanced | kLeftAlt)},
     {one(13), one(10), two(166)}},
    {"enter_tab_backspace_esc",
     {down(0x0D, 0x1C, u'\r'), down(0x09, 0x0F, u'\t', kShift), down(0x09, 0x0F, 0, kLeftCtrl),
      down(0x08, 0x0E, 0x7F, kLeftCtrl), down(0x08, 0x0E, 0, kLeftAlt), down(0x1B, 0x01, 0x1B)},
     {one(13), two(15), two(148), one(127), two(14), one(27)}},
    {"alt_with_typing_keys",
     {down('Q', 0x10, u'q', kLeftAlt), down('M', 0x32, u'm', kLeftAlt),
      down('1', 0x02, u'1', kLeftAlt), down(0xBB, 0x0D, u'=', kLeftAlt),
      down(0xDC, 0x2B, u'\\', kLeftAlt | kShift)},
     {two(16), two(50), two(120), two(131), two(43)}},
    {"alt_character_without_scan_code", {down(0, 0, u'a', kLeftAlt)}, {two(30)}},
    // Records made by virtual-key code alone name their key by it.
    {"keys_without_scan_code",
     {down(0x26, 0), down(0x70, 0), down(0x2E, 0, 0, kLeftCtrl), down(0x09, 0, u'\t', kShift),
      down(0x6F, 0, u'/'), down(0x0D, 0, u'\r'), down(0x60, 0, u'0', kNumLock)},
     {two(72), two(59), two(147), two(15), two(53), one(13), one('0')}},

    // Keys that only compose give nothing; the character they make is the key. Real keys
    // without a character stay two-step.
    {"dead_key_then_its_character",
     {down(0xDC, 0x29), up(down(0xDC, 0x29)), down('E', 0x12, u'\u00EA')},
     {one(unicodeToCp852(u'\u00EA'))}},
    {"dead_key_with_shift_and_with_altgr",
     {down(0xDD, 0x0D, 0, kShift), down(0xBB, 0x1B, 0, kRightAlt | kLeftCtrl)},
     {}},
    {"input_method_key", {down(0xE5, 0x1E), down(0xE5, 0x1C, 0, kShift)}, {}},
    {"keys_without_character_stay_two_step",
     {down(0x5D, 0x5D, 0, kEnhanced), down(0xBA, 0x27, 0, kLeftCtrl),
      down(0xDC, 0x29, 0, kLeftAlt)},
     {two(93), two(39), two(41)}},
    // Pause, as the Linux console's CSI P reads too; with and without its scan code.
    {"pause", {down(0x13, 0x45), down(0x13, 0, 0, kShift)}, {two(69), two(69)}},

    // Left Alt with keypad digits builds a code, delivered on the release.
    {"alt_keypad_6_5",
     {kAltDown, keypad(6, 0x4D, kLeftAlt | kNumLock), up(keypad(6, 0x4D, kLeftAlt | kNumLock)),
      kAltDown, keypad(5, 0x4C, kLeftAlt | kNumLock), kAltUp},
     {one(65)}},
    {"alt_keypad_positions_without_num_lock",
     {kAltDown, keypad(1, 0x4F, kLeftAlt), keypad(2, 0x50, kLeftAlt), keypad(9, 0x49, kLeftAlt),
      kAltUp},
     {one(129)}},
    {"alt_keypad_code_wraps_at_256",
     {kAltDown, keypad(3, 0x51, kLeftAlt), keypad(0, 0x52, kLeftAlt), keypad(0, 0x52, kLeftAlt),
      kAltUp},
     {one(44)}},
    {"alt_keypad_code_0_gives_nothing", {kAltDown, keypad(0, 0x52, kLeftAlt), kAltUp}, {}},
    {"each_alt_press_starts_a_new_code",
     {kAltDown, keypad(7, 0x47, kLeftAlt), kAltUp, kAltDown, keypad(8, 0x48, kLeftAlt), kAltUp},
     {one(7), one(8)}},
    {"right_alt_keypad_6_5",
     {down(0x12, 0x38, 0, kRightAlt | kEnhanced), keypad(6, 0x4D, kRightAlt | kNumLock),
      keypad(5, 0x4C, kRightAlt | kNumLock), up(down(0x12, 0x38, 0, kEnhanced))},
     {one(65)}},
    {"altgr_keypad_types_digits_and_its_release_delivers_nothing",
     {kRightAltDown, keypad(6, 0x4D, kRightAlt | kLeftCtrl | kNumLock),
      up(down(0x12, 0x38, 0, kEnhanced))},
     {one('6')}},
};

// Without this function the tests would be numbered; with it a single row can be picked by name,
// as in Records/WindowsKeys.RecordsGiveTheirCodes/pause.
INSTANTIATE_TEST_SUITE_P(Records, WindowsKeys, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace console
