"""The keys tools/capture-keys types, and the codes READKEY gives for each.

The codes come from the PC keyboard's tables: a two-step key is "0 code", a
one-step key its code, "-" a key that ends no wait. Each row is
(name, actions, expect): name in xdotool's spelling, actions the xdotool
arguments that type it.
"""

SHIFT, CTRL, ALT = "shift", "ctrl", "alt"


def two(code):
    return ["0", str(code)]


def one(code):
    return [str(code)]


NOTHING = []

# Key: plain, Shift, Ctrl, Alt (left).
NAMED = [
    ("Home", two(71), two(71), two(119), two(151)),
    ("Up", two(72), two(72), two(141), two(152)),
    ("Prior", two(73), two(73), two(132), two(153)),
    ("Left", two(75), two(75), two(115), two(155)),
    ("Right", two(77), two(77), two(116), two(157)),
    ("End", two(79), two(79), two(117), two(159)),
    ("Down", two(80), two(80), two(145), two(160)),
    ("Next", two(81), two(81), two(118), two(161)),
    ("Insert", two(82), two(82), two(146), two(162)),
    ("Delete", two(83), two(83), two(147), two(163)),
    ("Tab", one(9), two(15), two(148), two(165)),
    ("BackSpace", one(8), one(8), one(127), two(14)),
    ("Return", one(13), one(13), one(10), two(28)),
    ("KP_Enter", one(13), one(13), one(10), two(166)),
    ("Escape", one(27), one(27), one(27), two(1)),
    ("KP_Divide", two(53), two(53), two(149), two(164)),
]
for n in range(1, 11):
    NAMED.append(("F%d" % n, two(58 + n), two(83 + n), two(93 + n), two(103 + n)))
NAMED.append(("F11", two(133), two(135), two(137), two(139)))
NAMED.append(("F12", two(134), two(136), two(138), two(140)))

# The US keyboard's character keys: keysym, unshifted, shifted, Alt code.
LETTER_ROWS = [("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)]
PUNCT = [
    ("minus", "-", "_", 130),
    ("equal", "=", "+", 131),
    ("bracketleft", "[", "{", 26),
    ("bracketright", "]", "}", 27),
    ("semicolon", ";", ":", 39),
    ("apostrophe", "'", '"', 40),
    ("grave", "`", "~", 41),
    ("backslash", "\\", "|", 43),
    ("comma", ",", "<", 51),
    ("period", ".", ">", 52),
    ("slash", "/", "?", 53),
]
DIGITS = "1234567890"
SHIFTED_DIGITS = "!@#$%^&*()"
# Ctrl with a character key, where the PC gives a code.
CTRL_CHARS = {"2": two(3), "6": one(30), "minus": one(31), "bracketleft": one(27),
              "backslash": one(28), "bracketright": one(29)}

# Keys also typed with two modifiers held.
SAMPLE = ["Up", "Home", "F5", "Tab", "BackSpace", "b", "1"]
# Combinations the terminals take for themselves (kitty's new window, shell,
# reset and help windows): typing them would spoil the rest of the run.
SKIP = {"ctrl+shift+Return", "ctrl+shift+Escape", "ctrl+shift+Delete"}


def pick(mods, plain, shift, ctrl, alt):
    """Alt counts first, then Ctrl, then Shift."""
    if ALT in mods:
        return alt
    if CTRL in mods:
        return ctrl
    if SHIFT in mods:
        return shift
    return plain


def tap(name):
    return (name, ["key", name])


def combos(key, columns, single=(SHIFT, CTRL, ALT), extra=()):
    rows = [(key, ["key", key], columns[0])]
    mod_sets = [(m,) for m in single] + list(extra)
    if key in SAMPLE:
        mod_sets += [(ALT, CTRL), (ALT, SHIFT), (CTRL, SHIFT)]
    for mods in dict.fromkeys(mod_sets):
        name = "+".join(mods + (key,))
        if name in SKIP:
            continue
        rows.append((name, ["key", name], pick(mods, *columns)))
    return rows


# Alt with a shifted symbol: ESC * is Alt+Shift+8 as well as Alt with keypad *.
ALT_SHIFT = [(ALT, SHIFT)]


def character_keys():
    rows = []
    for letters, first in LETTER_ROWS:
        for i, c in enumerate(letters):
            ctrl = one(ord(c) - ord("a") + 1)
            rows += combos(c, (one(ord(c)), one(ord(c.upper())), ctrl, two(first + i)))
    for i, d in enumerate(DIGITS):
        cols = (one(ord(d)), one(ord(SHIFTED_DIGITS[i])), CTRL_CHARS.get(d), two(120 + i))
        rows += combos(d, cols, (SHIFT, ALT) + ((CTRL,) if d in CTRL_CHARS else ()), ALT_SHIFT)
    for sym, plain, shifted, alt in PUNCT:
        cols = (one(ord(plain)), one(ord(shifted)), CTRL_CHARS.get(sym), two(alt))
        rows += combos(sym, cols, (SHIFT, ALT) + ((CTRL,) if sym in CTRL_CHARS else ()), ALT_SHIFT)
    # Ctrl+Space types a space on the PC.
    rows += combos("space", (one(32), one(32), one(32), two(57)))
    return rows


def alt_keypad(digits, code):
    actions = ["keydown", "Alt_L"]
    for d in digits:
        actions += ["key", d]
    return ("alt+" + " ".join(digits), actions + ["keyup", "Alt_L"], one(code) if code else NOTHING)


# Num Lock off: the keypad's cursor positions, each with its digit for Alt codes.
KEYPAD_OFF = [("KP_Home", two(71)), ("KP_Up", two(72)), ("KP_Prior", two(73)),
              ("KP_Left", two(75)), ("KP_Begin", two(76)), ("KP_Right", two(77)),
              ("KP_End", two(79)), ("KP_Down", two(80)), ("KP_Next", two(81)),
              ("KP_Insert", two(82)), ("KP_Delete", two(83))]


def keypad_keys():
    rows = [(name, ["key", name], exp) for name, exp in KEYPAD_OFF]
    rows += [("ctrl+KP_Up", ["key", "ctrl+KP_Up"], two(141)),
             ("alt+KP_Up", ["key", "alt+KP_Up"], one(8))]
    # Alt with one keypad key: a code of one digit, as where Alt is released at once.
    rows.append(("alt+KP_Begin", ["key", "alt+KP_Begin"], one(5)))
    rows.append(alt_keypad(["KP_Right", "KP_Begin"], 65))
    rows.append(alt_keypad(["KP_End", "KP_Down", "KP_Prior"], 129))
    rows.append(("Num_Lock", ["key", "Num_Lock"], NOTHING))
    rows += [("KP_%d" % d, ["key", "KP_%d" % d], one(48 + d)) for d in range(10)]
    rows.append(("KP_Decimal", ["key", "KP_Decimal"], one(46)))
    for sym, ch, alt in [("KP_Multiply", "*", 55), ("KP_Subtract", "-", 74),
                         ("KP_Add", "+", 78)]:
        rows += [(sym, ["key", sym], one(ord(ch))), ("alt+" + sym, ["key", "alt+" + sym], two(alt))]
    rows += [("alt+KP_6", ["key", "alt+KP_6"], one(6)), ("alt+KP_5", ["key", "alt+KP_5"], one(5))]
    rows.append(alt_keypad(["KP_6", "KP_5"], 65))
    rows.append(alt_keypad(["KP_2", "KP_5", "KP_6"], 0))  # 256 wraps to 0: no key
    rows.append(("Num_Lock", ["key", "Num_Lock"], NOTHING))
    return rows


def modifier_keys():
    rows = [tap(k) + (NOTHING,) for k in
            ["Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Super_L"]]
    rows.append(("Alt_R+a", ["keydown", "Alt_R", "key", "a", "keyup", "Alt_R"], one(97)))
    rows.append(("Caps_Lock", ["key", "Caps_Lock"], NOTHING))
    rows.append(("caps:a", ["key", "a"], one(65)))
    rows.append(("Caps_Lock", ["key", "Caps_Lock"], NOTHING))
    # Pause has no character: two-step, its scan code (the Linux console sends ESC [ P).
    rows.append(tap("Pause") + (two(0x45),))
    return rows


# With a layout that has AltGr (Hungarian): AltGr keys and letters of code page 852.
ALTGR_LAYOUT = "hu"
LAYOUT_KEYS = [
    ("ISO_Level3_Shift", ["key", "ISO_Level3_Shift"], NOTHING),
    ("altgr+q", ["keydown", "ISO_Level3_Shift", "key", "q", "keyup", "ISO_Level3_Shift"], one(92)),
    ("altgr+u", ["keydown", "ISO_Level3_Shift", "key", "u", "keyup", "ISO_Level3_Shift"], one(63)),
    ("udiaeresis", ["key", "udiaeresis"], one(129)),
    ("odiaeresis", ["key", "odiaeresis"], one(148)),
    ("eacute", ["key", "eacute"], one(130)),
    ("aacute", ["key", "aacute"], one(160)),
    ("odoubleacute", ["key", "odoubleacute"], one(139)),
]


def all_keys():
    rows = []
    for key, *cols in NAMED:
        rows += combos(key, cols)
    rows += character_keys() + keypad_keys() + modifier_keys()
    return [r for r in rows if r[2] is not None]
