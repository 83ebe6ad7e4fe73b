#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/KeyDecoder.h"

namespace console {

void PrintTo(Key key, std::ostream* os) { *os << (key.twoStep ? "0," : "") << int{key.code}; }

namespace {

using namespace std::string_literals;

Key one(std::uint8_t code) { return {code, false}; }
Key two(std::uint8_t code) { return {code, true}; }

void feed(KeyDecoder& decoder, std::string_view bytes, Millis now) {
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
}

std::vector<Key> drain(KeyDecoder& decoder, Millis now) {
  std::vector<Key> keys;
  while (auto key = decoder.next(now)) keys.push_back(*key);
  return keys;
}

void append(std::vector<Key>& to, const std::vector<Key>& keys) {
  to.insert(to.end(), keys.begin(), keys.end());
}

// Feeds the bytes in chunks of the given size (0 = all at once), each chunk a
// little less than the lone-Esc pause after the one before, taking the keys after
// each; then lets every pause pass, which resolves whatever is left incomplete.
std::vector<Key> decode(std::string_view bytes, std::size_t chunk, DecoderConfig cfg = {}) {
  KeyDecoder decoder(cfg);
  std::vector<Key> keys;
  Millis now = 1000;
  if (chunk == 0) chunk = std::max<std::size_t>(bytes.size(), 1);
  for (std::size_t at = 0; at < bytes.size(); at += chunk, now += kEscapeTimeout - 1) {
    feed(decoder, bytes.substr(at, chunk), now);
    append(keys, drain(decoder, now));
  }
  append(keys, drain(decoder, now + kSequenceTimeout));
  return keys;
}

struct Case {
  std::string name;
  std::string bytes;
  std::vector<Key> keys;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KeyTable : public testing::TestWithParam<Case> {};

TEST_P(KeyTable, SameKeysWholeAndByteByByte) {
  EXPECT_EQ(decode(GetParam().bytes, 0), GetParam().keys) << "all at once";
  EXPECT_EQ(decode(GetParam().bytes, 1), GetParam().keys) << "one byte per feed";
}

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

const Case kCharacters[] = {
    {"ascii", "aZ1 ~", {one('a'), one('Z'), one('1'), one(' '), one('~')}},
    {"utf8_to_cp852", "üőł", {one(129), one(139), one(136)}},
    {"utf8_missing_from_cp852", "€😀", {one(63), one(63)}},
    {"invalid_byte_then_next", "\377a\200b", {one(63), one('a'), one(63), one('b')}},
    {"truncated_utf8_is_one_char", "\342\202A", {one(63), one('A')}},
    {"overlong_and_surrogate",
     "\xc0\xaf\xed\xa0\x80",
     {one(63), one(63), one(63), one(63), one(63)}},
    {"truncated_utf8_at_pause", "a\xc3", {one('a'), one(63)}},
    {"ctrl_letters_tab_enter_lf", "\001\032\t\r\n", {one(1), one(26), one(9), one(13), one(10)}},
    {"backspace_and_ctrl_backspace", "\177\b", {one(8), one(127)}},
    {"nul_is_ctrl_space", "\0"s, {one(32)}},
    {"lone_esc", "\033", {one(27)}},
};
INSTANTIATE_TEST_SUITE_P(Characters, KeyTable, testing::ValuesIn(kCharacters), caseName);

const Case kAltPrefix[] = {
    {"letters_both_cases",
     "\033a\033A\033q\033m\033Z",
     {two(30), two(30), two(16), two(50), two(44)}},
    {"digits_minus_equals",
     "\0331\0339\0330\033-\033=",
     {two(120), two(128), two(129), two(130), two(131)}},
    {"punctuation",
     "\033;\033'\033`\033\\\033,\033.\033/",
     {two(39), two(40), two(41), two(43), two(51), two(52), two(53)}},
    {"shifted_symbols_are_their_keys",
     "\033!\033)\033_\033+\033{\033}\033:\033\"\033~\033|\033<\033>\033?",
     {two(120), two(129), two(130), two(131), two(26), two(27), two(39), two(40), two(41), two(43),
      two(51), two(52), two(53)}},
    {"sequence_introducers_alone",
     "\033[\033]\033O\033P\033_\033^\033X",
     {two(26), two(27), two(24), two(25), two(130), two(125), two(45)}},
    {"introducers_before_other_bytes",
     "\033]x\033Px\033[\r",
     {two(27), one('x'), two(25), one('x'), two(26), one(13)}},
    {"enter_tab_backspace",
     "\033\r\033\t\033\177\033\b\033\n",
     {two(28), two(165), two(14), two(14), two(28)}},
    {"ctrl_letter_counts_as_letter", "\033\001\033\032\033\021", {two(30), two(44), two(16)}},
    {"esc_esc_then_pause", "\033\033", {two(1)}},
    {"esc_before_alt_up", "\033\033[1;3A", {two(152)}},
    {"space_and_ctrl_space", "\033 \033\0"s, {two(57), two(57)}},
    {"esc_then_alt_letter", "\033\033x", {one(27), two(45)}},
    {"no_alt_code_gives_char", "\033ü", {one(129)}},
    {"invalid_byte", "\033\xff", {one(63)}},
};
INSTANTIATE_TEST_SUITE_P(AltPrefix, KeyTable, testing::ValuesIn(kAltPrefix), caseName);

// rxvt-unicode sends Alt with a cursor, edit or function key as ESC and the key's
// whole sequence.
const Case kAltBeforeSequence[] = {
    {"alt_up_f1_pgup", "\033\033[A\033\033[11~\033\033[5~", {two(152), two(104), two(153)}},
    {"alt_with_shifted_and_ctrl_forms",
     "\033\033[3$\033\033Oa\033\033[a\033\033[24^",
     {two(163), two(152), two(152), two(140)}},
    {"alt_keypad_minus", "\033\033Om", {two(74)}},
    {"esc_before_a_reply_is_esc", "\033\033[?62cx", {one(27), one('x')}},
};
INSTANTIATE_TEST_SUITE_P(AltBeforeSequence, KeyTable, testing::ValuesIn(kAltBeforeSequence),
                         caseName);

// Key records (win32-input-mode): CSI Vk;Sc;Uc;Kd;Cs;Rc _, as Windows Terminal
// documents them and xterm.js sends them; read as the Windows console's records.
std::string record(int vk, int scan, int ch, bool down, int state = 0, int repeat = 1) {
  return "\033[" + std::to_string(vk) + ';' + std::to_string(scan) + ';' + std::to_string(ch) +
         ';' + (down ? "1;" : "0;") + std::to_string(state) + ';' + std::to_string(repeat) + '_';
}
// A key pressed and let go, with the modifier state held over both.
std::string tap(int vk, int scan, int ch, int state = 0) {
  return record(vk, scan, ch, true, state) + record(vk, scan, ch, false, state);
}
constexpr int kLeftAltState = 0x2, kRightAltState = 0x1, kLeftCtrlState = 0x8, kShiftState = 0x10,
              kEnhancedState = 0x100;
const std::string kAltDown = record(0x12, 0x38, 0, true, kLeftAltState);
const std::string kAltUp = record(0x12, 0x38, 0, false);

const Case kRecords[] = {
    {"character_press_and_release", tap('A', 0x1E, 'a'), {one('a')}},
    {"shift_alone_is_no_key",
     record(0x10, 0x2A, 0, true, kShiftState) + record(0x10, 0x2A, 0, false),
     {}},
    {"shifted_character", tap('A', 0x1E, 'A', kShiftState), {one('A')}},
    {"left_alt_makes_two_step", kAltDown + tap('A', 0x1E, 'a', kLeftAltState) + kAltUp, {two(30)}},
    {"alt_keypad_code_on_alt_release",
     kAltDown + tap(0x66, 0x4D, '6', kLeftAltState) + tap(0x65, 0x4C, '5', kLeftAltState) + kAltUp,
     {one(65)}},
    {"alt_keypad_without_num_lock",
     kAltDown + tap(0x66, 0x4D, 0, kLeftAltState) + tap(0x65, 0x4C, 0, kLeftAltState) + kAltUp,
     {one(65)}},
    {"altgr_types_its_character",
     tap('Q', 0x10, '@', kRightAltState | kLeftCtrlState | kEnhancedState),
     {one('@')}},
    {"ctrl_letter", tap('C', 0x2E, 3, kLeftCtrlState), {one(3)}},
    {"ctrl_2_by_its_scan_code", tap('2', 0x03, 0, kLeftCtrlState), {two(3)}},
    {"arrow_and_ctrl_arrow",
     tap(0x26, 0x48, 0, kEnhancedState) + tap(0x26, 0x48, 0, kEnhancedState | kLeftCtrlState),
     {two(72), two(141)}},
    {"keypad_enter_and_slash",
     tap(0x0D, 0x1C, 13, kEnhancedState) + tap(0x6F, 0x35, '/', kEnhancedState),
     {one(13), two(53)}},
    {"f1_and_alt_f12", tap(0x70, 0x3B, 0) + tap(0x7B, 0x58, 0, kLeftAltState), {two(59), two(140)}},
    {"esc_and_enter", tap(0x1B, 0x01, 27) + tap(0x0D, 0x1C, 13), {one(27), one(13)}},
    {"repeat_count", record('A', 0x1E, 'a', true, 0, 3), {one('a'), one('a'), one('a')}},
    {"surrogate_pair_is_one_character",
     record(0, 0, 0xD83D, true) + record(0, 0, 0xDE00, true),
     {one(63)}},
    {"dead_key_composes", tap(0xDE, 0x28, 0) + tap(0, 0, 0xE1), {one(160)}},
    {"omitted_fields_and_repeat_count", "\033[65;30;97;1_\033[65;30;97;0_", {one('a')}},
    {"no_record_and_nothing_typed", "\033[_\033[;;;1_", {}},
    {"not_records_then_a_key",
     "\033[65;30;97;1;0;1;7_\033[65;30;97;1;0;65536_\033[65;30;97;2_\033[?65;30;97;1_"
     "\033[65:30;97;1_b",
     {one('b')}},
    {"esc_before_a_record", "\033" + tap('A', 0x1E, 'a'), {one(27), one('a')}},
    // Bytes xterm.js 6.1 sent for Alt with keypad 6 and 5 (tools/capture-keys), xdotool
    // turning Num Lock on for each digit and off again.
    {"xtermjs_alt_keypad",
     "\033[18;56;0;1;2;1_\033[144;69;0;1;2;1_\033[102;77;54;1;2;1_\033[144;69;0;0;2;1_"
     "\033[102;77;54;0;2;1_\033[144;69;0;1;2;1_\033[101;76;53;1;2;1_\033[144;69;0;0;2;1_"
     "\033[101;76;0;0;2;1_\033[18;56;0;0;0;1_",
     {one(65)}},
};
INSTANTIATE_TEST_SUITE_P(Records, KeyTable, testing::ValuesIn(kRecords), caseName);

// xterm as shipped sets the eighth bit for Alt. The C1 range it then sends for
// Alt with a control key is no text; "á" (also Alt+a there) stays the letter.
const Case kEighthBitAlt[] = {
    {"alt_ctrl_letters", "\xc2\x81\xc2\x9a", {two(30), two(44)}},
    {"alt_esc_tab_enter", "\xc2\x9b\xc2\x89\xc2\x8d", {two(1), two(165), two(28)}},
    {"alt_ctrl_space", "\xc2\x80", {two(57)}},
    {"typed_text_stays_text", "\xc3\xa1\xc3\xbf", {one(160), one(63)}},
};
INSTANTIATE_TEST_SUITE_P(EighthBitAlt, KeyTable, testing::ValuesIn(kEighthBitAlt), caseName);

const Case kXterm[] = {
    {"arrows", "\033[A\033[B\033[C\033[D", {two(72), two(80), two(77), two(75)}},
    {"application_cursor_keys",
     "\033OA\033OB\033OC\033OD\033OH\033OF",
     {two(72), two(80), two(77), two(75), two(71), two(79)}},
    {"home_end", "\033[H\033[F", {two(71), two(79)}},
    {"modified_arrows",
     "\033[1;2A\033[1;3A\033[1;5A\033[1;4B\033[1;6B\033[1;7C\033[1;8D\033[1;5D",
     {two(72), two(152), two(141), two(160), two(145), two(157), two(155), two(115)}},
    {"modified_home_end",
     "\033[1;5H\033[1;3H\033[1;5F\033[1;3F",
     {two(119), two(151), two(117), two(159)}},
    {"editing_keys", "\033[2~\033[3~\033[5~\033[6~", {two(82), two(83), two(73), two(81)}},
    {"modified_editing_keys",
     "\033[2;5~\033[3;5~\033[5;5~\033[6;5~\033[2;3~\033[3;3~\033[5;3~\033[6;3~\033[3;2~",
     {two(146), two(147), two(132), two(118), two(162), two(163), two(153), two(161), two(83)}},
    {"f1_to_f4", "\033OP\033OQ\033OR\033OS", {two(59), two(60), two(61), two(62)}},
    {"modified_f1_to_f4",
     "\033[1;2P\033[1;5Q\033[1;3R\033[1;6S",
     {two(84), two(95), two(106), two(97)}},
    {"f5_to_f12",
     "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
     {two(63), two(64), two(65), two(66), two(67), two(68), two(133), two(134)}},
    {"modified_f5_to_f12",
     "\033[15;2~\033[21;5~\033[19;3~\033[23;2~\033[24;5~\033[23;7~\033[24;3~",
     {two(88), two(103), two(111), two(135), two(138), two(139), two(140)}},
    {"shift_tab", "\033[Z", {two(15)}},
    {"keypad_5", "\033[E\033OE", {two(76), two(76)}},
    {"alt_application_keypad_operators", "\033\033Oj\033\033Ok", {two(55), two(78)}},
    {"application_keypad",
     "\033Oo\033Oj\033Om\033Ok\033OM\033Op\033Oy\033On\033OX",
     {two(53), one('*'), one('-'), one('+'), one(13), one('0'), one('9'), one('.'), one('=')}},
    {"tmux_home_end", "\033[1~\033[4~", {two(71), two(79)}},
    {"modify_other_keys",
     "\033[27;5;9~\033[27;2;13~\033[27;5;13~\033[27;3;97~\033[27;6;65~",
     {two(148), one(13), one(10), two(30), one(1)}},
    {"modify_other_keys_backspace_by_either_byte",
     "\033[27;7;8~\033[27;6;8~\033[27;3;127~",
     {two(14), one(127), two(14)}},
    {"csi_u_keys",
     "\033[97;5u\033[9;2u\033[127;5u\033[127u\033[49;3u",
     {one(1), two(15), one(127), one(8), two(120)}},
    // konsole's F1..F4 with modifiers, and keys of the application keypad and
    // cursor modes with them (left on by another program, or inside a multiplexer).
    {"ss3_with_modifiers",
     "\033O2P\033O5P\033O3P\033O6S\033O2j\033O3M\033O5M\033O5A\033O3a",
     {two(84), two(94), two(104), two(97), one('*'), two(166), one(10), two(141), two(152)}},
    // The same bytes as a cursor report from row 1: we never ask for one.
    {"ctrl_f3_in_report_form", "\033[1;5R", {two(96)}},
};
INSTANTIATE_TEST_SUITE_P(Xterm, KeyTable, testing::ValuesIn(kXterm), caseName);

const Case kLinuxConsole[] = {
    {"f1_to_f5",
     "\033[[A\033[[B\033[[C\033[[D\033[[E",
     {two(59), two(60), two(61), two(62), two(63)}},
    {"shift_f3_to_f10",
     "\033[25~\033[26~\033[28~\033[29~\033[31~\033[32~\033[33~\033[34~",
     {two(86), two(87), two(88), two(89), two(90), two(91), two(92), two(93)}},
    {"shift_f1_f2_read_as_f11_f12", "\033[23~\033[24~", {two(133), two(134)}},
    {"keypad_5", "\033[G", {two(76)}},
    {"application_keypad_plus_and_f3", "\033Ol\033OR", {one('+'), two(61)}},
    {"unknown_bracket_form_dropped", "\033[[Zx", {one('x')}},
};
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeyTable, testing::ValuesIn(kLinuxConsole), caseName);

// st's forms of its editing keys. CSI M, its Ctrl+Delete, starts an X10 mouse
// report too: alone, or before a control byte, it is the key.
const Case kSt[] = {
    {"editing_keys",
     "\033[4h\033[P\033[L\033[2K\033[J\033[K\033[2J",
     {two(82), two(83), two(146), two(83), two(117), two(79), two(71)}},
    {"ctrl_delete", "\033[M", {two(147)}},
    {"ctrl_delete_repeated_then_enter", "\033[M\033[M\r", {two(147), two(147), one(13)}},
};
INSTANTIATE_TEST_SUITE_P(St, KeyTable, testing::ValuesIn(kSt), caseName);

const Case kRxvt[] = {
    {"shift_arrows", "\033[a\033[b\033[c\033[d", {two(72), two(80), two(77), two(75)}},
    {"ctrl_arrows", "\033Oa\033Ob\033Oc\033Od", {two(141), two(145), two(116), two(115)}},
    {"home_end",
     "\033[7~\033[8~\033[7^\033[8^\033[7$",
     {two(71), two(79), two(119), two(117), two(71)}},
    {"suffix_modifiers",
     "\033[2^\033[3$\033[5@\033[6^\033[3^",
     {two(146), two(83), two(132), two(118), two(147)}},
    {"f1_to_f4",
     "\033[11~\033[12~\033[13~\033[14~\033[11^\033[14$",
     {two(59), two(60), two(61), two(62), two(94), two(87)}},
    {"modified_f11_f12",
     "\033[23$\033[24$\033[23^\033[24@",
     {two(135), two(136), two(137), two(138)}},
};
INSTANTIATE_TEST_SUITE_P(Rxvt, KeyTable, testing::ValuesIn(kRxvt), caseName);

const Case kKittyEvents[] = {
    {"plain_letter", "\033[97u\033[97;;97u", {one('a'), one('a')}},
    {"shifted_letter_uses_text", "\033[97;2;65u", {one('A')}},
    {"text_to_cp852", "\033[252;;252u\033[246;1;246u", {one(129), one(148)}},
    {"press_repeat_release", "\033[97;1:1u\033[97;1:2u\033[97;1:3u", {one('a'), one('a')}},
    {"ctrl_letters", "\033[97;5u\033[122;5u\033[97;6u", {one(1), one(26), one(1)}},
    {"ctrl_brackets_and_backslash",
     "\033[91;5u\033[92;5u\033[93;5u\033[59;5u",
     {one(27), one(28), one(29), one(';')}},
    {"alt_letters_with_locks",
     "\033[97;3u\033[97;7u\033[97;131u\033[97;67;65u",
     {two(30), two(30), two(30), two(30)}},
    {"alt_shifted_digit", "\033[49;4u", {two(120)}},
    {"alt_without_alt_code", "\033[252;3;252u", {one(129)}},
    {"super_and_locks_ignored", "\033[97;9u\033[1;9A\033[2;129~", {one('a'), two(72), two(82)}},
    {"esc_enter_tab_backspace",
     "\033[27u\033[27;3u\033[13u\033[13;5u\033[13;3u\033[9u\033[9;2u\033[9;5u"
     "\033[127u\033[127;5u\033[127;3u",
     {one(27), two(1), one(13), one(10), two(28), one(9), two(15), two(148), one(8), one(127),
      two(14)}},
    {"legacy_keys_with_event_types",
     "\033[A\033[1;1:3A\033[1;5:2A\033[13~\033[13;1:3~\033[1;3:1P\033[15;5~\033[H\033[F",
     {two(72), two(141), two(61), two(104), two(98), two(71), two(79)}},
    {"modifier_keys_make_no_key",
     "\033[57441;2u\033[57441;1:3u\033[57442;5u\033[57442;1:3u\033[57358;65u\033[57360;129u"
     "\033[57359u\033[57443;3u\033[57443;1:3u\033[97u",
     {one('a')}},
    // Once the terminal has answered the protocol's query, CSI P is F1, not st's Delete.
    {"csi_p_is_f1", "\033[?31u\033[P\033[1;5P", {two(59), two(94)}},
    {"other_functional_keys_dropped", "\033[57376u\033[57428u\033[97u", {one('a')}},
    // Pause as kitty and foot send it (Num Lock on), as xterm.js does, with Ctrl, released.
    {"pause_is_two_step",
     "\033[57362;129u\033[57362u\033[57362;5u\033[57362;129:3u",
     {two(69), two(69), two(69)}},
    // tmux 3.3a's own number for keypad Enter, in a private plane.
    {"private_plane_codes_dropped", "\033[1106361;2u\033[983040u\033[97u", {one('a')}},
    {"keypad_characters",
     "\033[57399u\033[57408u\033[57409u\033[57411u\033[57412u\033[57413u\033[57415u",
     {one('0'), one('9'), one('.'), one('*'), one('-'), one('+'), one('=')}},
    {"keypad_enter_and_divide",
     "\033[57414u\033[57414;5u\033[57414;3u\033[57410u\033[57410;5u\033[57410;3u",
     {one(13), one(10), two(166), two(53), two(149), two(164)}},
    {"keypad_navigation",
     "\033[57417u\033[57418u\033[57419u\033[57420u\033[57421u\033[57422u\033[57423u\033[57424u"
     "\033[57425u\033[57426u\033[57427u\033[57423;5u",
     {two(75), two(77), two(72), two(80), two(73), two(81), two(71), two(79), two(82), two(83),
      two(76), two(119)}},
    {"keypad_begin_forms",
     "\033[E\033[1;5E\033[1;3E\033[57427~\033[57427;3~\033[57427u",
     {two(76), two(76), two(76), two(76), two(76), two(76)}},
    {"text_without_a_key", "\033[0;;231u\033[0;;252:246u", {one(135), one(129), one(148)}},
    {"alt_space_and_keypad_operators",
     "\033[32;3u\033[57411;3u\033[57412;3u\033[57413;3u\033[57411u",
     {two(57), two(55), two(74), two(78), one('*')}},
    {"alt_by_base_layout_key",
     "\033[252::91;3u\033[1092::97;3u\033[113::97;3u\033[1092;3u",
     {two(26), two(30), two(30), one(63)}},
    {"ctrl_digits_as_their_control_bytes",
     "\033[50;5u\033[50;6u\033[54;5u\033[45;5u\033[50;7u\033[51;5u",
     {two(3), two(3), one(30), one(31), two(121), one('3')}},
    {"right_alt_is_altgr", "\033[57449;3u\033[113;3;92u\033[57449;1:3u", {one('\\')}},
    {"iso_level3_shift_is_altgr", "\033[57453u\033[101;3;283u\033[57453;1:3u", {one(216)}},
    {"left_alt_gives_alt_codes", "\033[57443;3u\033[113;3;113u\033[57443;1:3u", {two(16)}},
    {"both_alts_give_alt_codes", "\033[57449;3u\033[57443;3u\033[113;3u", {two(16)}},
    // As kitty reported xdotool's right Alt: a left Alt press first.
    {"right_alt_pressed_last_is_altgr", "\033[57443u\033[57449;3u\033[97;3u", {one('a')}},
    {"alt_codes_after_altgr_release", "\033[57449;3u\033[57449;1:3u\033[113;3u", {two(16)}},
};
INSTANTIATE_TEST_SUITE_P(KittyEvents, KeyTable, testing::ValuesIn(kKittyEvents), caseName);

// Each ends in an x to show that decoding resumes right after the dropped bytes.
const Case kNotKeys[] = {
    {"protocol_query_reply", "\033[?27ux", {one('x')}},
    {"device_attributes", "\033[?62;22c\033[>1;10;0cx", {one('x')}},
    {"cursor_report", "\033[12;40Rx", {one('x')}},
    {"x10_mouse", "\033[M #5x", {one('x')}},
    {"x10_mouse_utf8_coordinates", "\033[M \xc2\x80\xdf\xbfx\033[M \xc2!x", {one('x'), one('x')}},
    {"apc_pm_sos", "\033_Gi=31;OK\033\\\033^note\033\\\033Xstart of string\033\\x", {one('x')}},
    {"apc_cut_by_esc", "\033_Gi=1\033[Ax", {two(72), one('x')}},
    {"over_long_strings_and_sequences",
     "\033]" + std::string(5000, '1') + "\007\033P" + std::string(3000, '1') + "\033\\\033[" +
         std::string(2000, '0') + "97u\033O" + std::string(2000, '1') + "Px",
     {one('x')}},
    {"sgr_mouse", "\033[<0;10;5M\033[<0;10;5mx", {one('x')}},
    {"urxvt_mouse", "\033[32;10;5Mx", {one('x')}},
    {"focus", "\033[I\033[Ox", {one('x')}},
    {"osc_ended_by_bel", "\033]11;rgb:0000/0000/0000\007x", {one('x')}},
    {"osc_ended_by_st", "\033]10;rgb:ffff/ffff/ffff\033\\x", {one('x')}},
    {"dcs", "\033P1$r0m\033\\\033P>|kitty(0.26)\033\\x", {one('x')}},
    {"bracketed_paste_markers", "\033[200~hi\033[201~", {one('h'), one('i')}},
    {"unknown_csi_and_ss3", "\033[99;9z\033Oz\033O5zx", {one('x')}},
    {"broken_csi_drops_its_start", "\033[1;\r", {one(13)}},
    {"incomplete_csi_at_pause", "\033[1;5", {}},
    {"incomplete_osc_at_pause", "\033]11;rgb:00", {}},
};
INSTANTIATE_TEST_SUITE_P(NotKeys, KeyTable, testing::ValuesIn(kNotKeys), caseName);

TEST(KeyDecoderTiming, LoneEscOnlyAfterThePause) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  feed(decoder, "\033", 1000);
  EXPECT_EQ(decoder.next(1000), std::nullopt);
  EXPECT_EQ(decoder.deadline(), 1050);
  EXPECT_EQ(decoder.next(1049), std::nullopt);
  EXPECT_EQ(decoder.next(1050), one(27));
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(5000), std::nullopt);
}

TEST(KeyDecoderTiming, DeadlineFollowsTheLastByte) {
  KeyDecoder decoder;
  feed(decoder, "\033", 0);
  EXPECT_EQ(decoder.deadline(), kEscapeTimeout);
  feed(decoder, "[", 10);
  EXPECT_EQ(decoder.deadline(), 10 + kEscapeTimeout);
  // More of a sequence has come: the rest may take longer.
  feed(decoder, "1;", 30);
  EXPECT_EQ(decoder.deadline(), 30 + kSequenceTimeout);
  EXPECT_EQ(decoder.next(29 + kSequenceTimeout), std::nullopt);
  feed(decoder, "5A", 29 + kSequenceTimeout);
  EXPECT_EQ(decoder.next(29 + kSequenceTimeout), two(141));
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // With keys waiting, the deadline is already due.
  feed(decoder, "ab", 500);
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_LE(*decoder.deadline(), 500);
}

TEST(KeyDecoderTiming, BytesAfterThePauseStandAlone) {
  struct Slow {
    const char* name;
    std::string first, second;
    Millis pause;
    std::vector<Key> keys;
  };
  const Slow cases[] = {
      {"esc_then_letter", "\033", "a", kEscapeTimeout, {one(27), one('a')}},
      {"esc_o_then_letter", "\033O", "A", kEscapeTimeout, {two(24), one('A')}},
      {"incomplete_csi_then_letter", "\033[1;", "x", kSequenceTimeout, {one('x')}},
      {"esc_esc_then_bracket", "\033\033", "[", kEscapeTimeout, {two(1), one('[')}},
      {"esc_esc_csi_then_letter", "\033\033[1", "x", kSequenceTimeout, {one(27), one('x')}},
      // A mouse report comes whole: CSI M alone for the short pause is st's Ctrl+Delete.
      {"csi_m_then_letter", "\033[M", "x", kEscapeTimeout, {two(147), one('x')}},
  };
  for (const Slow& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool askedInTheMeantime : {false, true}) {
      KeyDecoder decoder;
      feed(decoder, c.first, 0);
      std::vector<Key> keys;
      if (askedInTheMeantime) append(keys, drain(decoder, c.pause - 1));
      feed(decoder, c.second, c.pause);
      append(keys, drain(decoder, c.pause));
      EXPECT_EQ(keys, c.keys);
    }
  }
  // Just within the pause the two belong together.
  KeyDecoder decoder;
  feed(decoder, "\033", 0);
  feed(decoder, "a", kEscapeTimeout - 1);
  EXPECT_EQ(drain(decoder, kEscapeTimeout - 1), std::vector<Key>{two(30)});
}

// Each sequence split at every byte, its two parts a pause apart: just within the
// pause its first part waits for, they make the whole sequence's keys; from the
// pause on, each part stands alone.
TEST(KeyDecoderTiming, SplitAtEveryByteAroundEachPause) {
  const std::string sequences[] = {
      "\033[1;5A", "\033[97;1:3u", "\033\033[A",    "\033\033[11~", "\033]11;rgb:0/0/0\033\\",
      "\033Oj",    "\033O5P",      "\033[57427;3~", "\033a",        "\033\033",
      "\xc3\xa1"};
  for (const std::string& bytes : sequences) {
    const std::vector<Key> whole = decode(bytes, 0);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      const std::string first = bytes.substr(0, cut), second = bytes.substr(cut);
      SCOPED_TRACE(testing::PrintToString(first) + " | " + testing::PrintToString(second));
      // ESC alone or with one byte (an Alt key) waits briefly; any other start longer.
      const bool escStart = first[0] == '\033' && cut <= 2;
      const Millis pause = escStart ? kEscapeTimeout : kSequenceTimeout;
      std::vector<Key> apart = decode(first, 0);
      append(apart, decode(second, 0));
      for (const auto& [gap, expected] : {std::pair{pause - 1, whole}, std::pair{pause, apart}}) {
        KeyDecoder decoder;
        feed(decoder, first, 1000);
        std::vector<Key> keys = drain(decoder, 1000 + gap - 1);
        feed(decoder, second, 1000 + gap);
        append(keys, drain(decoder, 1000 + gap + kSequenceTimeout));
        EXPECT_EQ(keys, expected) << "parts " << gap << " ms apart";
      }
    }
  }
}

// Once the terminal has answered the kitty protocol's query, ESC [ is never
// Alt+[: it waits as long as any sequence and then goes.
TEST(KeyDecoderTiming, AfterTheKittyReplyEscBracketIsASequence) {
  KeyDecoder decoder;
  feed(decoder, "\033[?31u\033[", 0);
  EXPECT_EQ(decoder.deadline(), kSequenceTimeout);
  EXPECT_EQ(decoder.next(kSequenceTimeout - 1), std::nullopt);
  feed(decoder, "A", kSequenceTimeout - 1);
  EXPECT_EQ(drain(decoder, kSequenceTimeout - 1), std::vector<Key>{two(72)});
  feed(decoder, "\033[", 1000);
  EXPECT_EQ(drain(decoder, 1000 + kSequenceTimeout), std::vector<Key>{});
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  // Without the reply, the same bytes are Alt+[ after the short pause.
  EXPECT_EQ(decode("\033[", 0), std::vector<Key>{two(26)});
}

// An unterminated string is skipped as it arrives and ends at its terminator, or
// at the pause.
TEST(KeyDecoderLimits, OverLongStringSkippedToItsEnd) {
  KeyDecoder decoder;
  feed(decoder, "\033]11;", 0);
  const std::string chunk(4096, 'a');
  for (int i = 0; i < 256; ++i) feed(decoder, chunk, 1);
  feed(decoder, "\033", 2);
  EXPECT_EQ(decoder.next(2), std::nullopt);
  feed(decoder, "\\x", 3);
  EXPECT_EQ(drain(decoder, 3), std::vector<Key>{one('x')});
  feed(decoder, "\033P1" + chunk, 10);
  EXPECT_EQ(drain(decoder, 10 + kSequenceTimeout), std::vector<Key>{});
  feed(decoder, "y", 20 + kSequenceTimeout);
  EXPECT_EQ(drain(decoder, 20 + kSequenceTimeout), std::vector<Key>{one('y')});
}

std::string kitty(int code, int mods, int event = 1) {
  return "\033[" + std::to_string(code) + ";" + std::to_string(mods) + ":" + std::to_string(event) +
         "u";
}

constexpr int kLeftAlt = 57443, kRightAlt = 57449;
constexpr int kKp0 = 57399, kKpPageUp = 57421, kKpEnd = 57424, kKpDown = 57420, kKpRight = 57418,
              kKpBegin = 57427;

TEST(KeyDecoderAltKeypad, CodeArrivesWithTheLeftAltRelease) {
  KeyDecoder decoder;
  feed(decoder,
       kitty(kLeftAlt, 3) + kitty(kKp0 + 6, 3) + kitty(kKp0 + 6, 3, 3) + kitty(kKp0 + 5, 3), 0);
  EXPECT_EQ(decoder.next(100), std::nullopt);
  feed(decoder, kitty(kKp0 + 5, 3, 3) + kitty(kLeftAlt, 1, 3), 200);
  EXPECT_EQ(drain(decoder, 200), std::vector<Key>{one(65)});
}

TEST(KeyDecoderAltKeypad, Codes) {
  struct Composition {
    const char* name;
    std::vector<int> keys;  // pressed with the Alt bit while the left Alt is down
    std::vector<Key> expected;
  };
  const Composition cases[] = {
      {"navigation_positions_count_as_digits", {kKpEnd, kKpDown, kKpPageUp}, {one(129)}},
      {"modulo_256", {kKp0 + 3, kKp0, kKp0}, {one(44)}},
      {"zero_gives_nothing", {kKp0, kKp0 + 2, kKp0 + 5, kKp0 + 6}, {}},
      // Num Lock off: keypad 6 is Right, keypad 5 the Begin key.
      {"keypad_begin_is_5", {kKpRight, kKpBegin}, {one(65)}},
  };
  for (const Composition& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = kitty(kLeftAlt, 3);
    for (int key : c.keys) bytes += kitty(key, 3);
    bytes += kitty(kLeftAlt, 1, 3);
    EXPECT_EQ(decode(bytes, 0), c.expected);
    EXPECT_EQ(decode(bytes, 1), c.expected);
  }
}

TEST(KeyDecoderAltKeypad, BeginInItsLegacyFormsCountsAsFive) {
  for (const std::string begin : {"\033[1;3E", "\033[57427;3~"}) {
    SCOPED_TRACE(testing::PrintToString(begin));
    const std::string bytes =
        kitty(kLeftAlt, 3) + kitty(kKpRight, 3) + begin + "\033[1;3:3E" + kitty(kLeftAlt, 1, 3);
    EXPECT_EQ(decode(bytes, 0), std::vector<Key>{one(65)});
    EXPECT_EQ(decode(bytes, 1), std::vector<Key>{one(65)});
  }
}

TEST(KeyDecoderAltKeypad, EitherAltComposesButNotAltGr) {
  // The right Alt builds a code as the left one does, though it types characters as AltGr.
  EXPECT_EQ(
      decode(kitty(kRightAlt, 3) + kitty(kKp0 + 6, 3) + kitty(kKp0 + 5, 3) + kitty(kRightAlt, 1, 3),
             0),
      std::vector<Key>{one(65)});
  // AltGr proper (ISO level 3 shift) with keypad digits types the digits.
  EXPECT_EQ(decode(kitty(57453, 3) + kitty(kKp0 + 6, 3) + kitty(57453, 1, 3), 0),
            std::vector<Key>{one('6')});
  // Without the left Alt press seen, Alt+keypad digit is the digit.
  EXPECT_EQ(decode(kitty(kKp0 + 6, 3), 0), std::vector<Key>{one('6')});
  // A key without the Alt bit shows the left Alt went up unseen: nothing is composed.
  EXPECT_EQ(
      decode(kitty(kLeftAlt, 3) + kitty(kKp0 + 6, 3) + kitty(kKp0 + 5, 1) + kitty(kLeftAlt, 1, 3),
             0),
      std::vector<Key>{one('5')});
}

// The answers to the program's requests end no wait: each is handed on once, by its form and
// first values, whole or a byte at a time; an SGR mouse report is no answer.
TEST(KeyDecoderReplies, AreHandedOnOnceNotTyped) {
  struct Answers {
    const char* name;
    std::string bytes;
    std::vector<Reply> replies;
  };
  const Answers cases[] = {
      {"kitty_xterm_device",
       "\033[?31u\033[>4;1m\033[?62;22c",
       {{'?', 'u', {31, -1}}, {'>', 'm', {4, 1}}, {'?', 'c', {62, 22}}}},
      {"no_level", "\033[>4m", {{'>', 'm', {4, -1}}}},
      {"linux_console_attributes", "\033[?6c", {{'?', 'c', {6, -1}}}},
      {"empty_fields", "\033[?;5c", {{'?', 'c', {-1, 5}}}},
      {"mouse_report", "\033[<35;10;20M", {}},
      {"not_fields", "\033[?1$y", {}},
  };
  for (const Answers& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {0, 1}) {
      KeyDecoder decoder;
      std::vector<Reply> replies;
      for (std::size_t at = 0; at < c.bytes.size(); at += chunk ? chunk : c.bytes.size()) {
        feed(decoder, c.bytes.substr(at, chunk ? chunk : c.bytes.size()), 0);
        while (const std::optional<Reply> r = decoder.nextReply()) replies.push_back(*r);
      }
      EXPECT_EQ(drain(decoder, kSequenceTimeout), std::vector<Key>{});
      EXPECT_EQ(replies, c.replies);
      EXPECT_EQ(decoder.nextReply(), std::nullopt);
    }
  }
}

TEST(KeyDecoderPaste, BurstArrivesKeyByKeyInOrder) {
  const std::string line = "Hello, világ! 123\r";
  const std::vector<Key> lineKeys = {one('H'), one('e'), one('l'), one('l'), one('o'), one(','),
                                     one(' '), one('v'), one('i'), one('l'), one(160), one('g'),
                                     one('!'), one(' '), one('1'), one('2'), one('3'), one(13)};
  std::string text;
  std::vector<Key> expected;
  for (int i = 0; i < 300; ++i) {
    text += line;
    append(expected, lineKeys);
  }
  const std::string pasted = "\033[200~" + text + "\033[201~";
  for (std::size_t chunk : {0, 7, 4096}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decode(pasted, chunk), expected);
  }
}

TEST(KeyDecoderConfig, EraseByteEight) {
  DecoderConfig cfg;
  cfg.verase = 8;
  const std::vector<Key> expected = {one(8), one(127), two(14), two(14)};
  EXPECT_EQ(decode("\b\177\033\b\033\177", 0, cfg), expected);
  EXPECT_EQ(decode("\b\177\033\b\033\177", 1, cfg), expected);
}

// The Linux console composes Alt+keypad codes and sends the character of the
// number: 129 as U+0081, 160 as U+00A0 (no-break space, 255 in code page 852).
// Its Alt stays an ESC prefix; its Pause key sends CSI P, read as the PC's Pause.
TEST(KeyDecoderConfig, LinuxConsole) {
  DecoderConfig cfg;
  cfg.linuxConsole = true;
  const std::string bytes =
      "\xc2\x81\xc2\x80\xc2\x9f\xc2\xa0"
      "A\033[P\033a\033\xc2\x81";
  const std::vector<Key> expected = {one(129), one(128), one(159), one(255),
                                     one('A'), two(69),  two(30),  one(129)};
  EXPECT_EQ(decode(bytes, 0, cfg), expected);
  EXPECT_EQ(decode(bytes, 1, cfg), expected);
}

TEST(KeyDecoderConfig, SingleByteCharset) {
  DecoderConfig cfg;
  cfg.charset = Charset::kSingleByte;
  cfg.high[0xFC - 0x80] = U'ü';
  cfg.high[0xB5 - 0x80] = U'ľ';
  cfg.high[0xC3 - 0x80] = U'Ă';
  // C3 A4 would be UTF-8 "ä"; here it is two bytes, A4 without a character.
  const std::string bytes = "\xfc\xb5\xc3\xa4\033\xfc";
  const std::vector<Key> expected = {one(129), one(150), one(198), one(63), one(129)};
  EXPECT_EQ(decode(bytes, 0, cfg), expected);
  EXPECT_EQ(decode(bytes, 1, cfg), expected);
}

}  // namespace
}  // namespace console
