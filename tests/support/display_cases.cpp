/*
 * Builds the shared display table. In it C0 controls and DEL become their control pictures from
 * the U+2400 block, and TAB is kept. C1 controls, line and paragraph separators, noncharacters,
 * U+FFFC, bidirectional controls and invisible format characters become "U+" and their hex code
 * between single guillemets. Markup, Japanese and visible neighbours pass unchanged. Each case
 * pairs the received text with the text the box shows.
 */
#include "support/display_cases.h"

namespace {

// The characters as written (QString::fromUtf16 would take a leading U+FEFF for a byte order mark).
QString text(QStringView characters)
{
    // Copies the characters exactly, a leading U+FEFF and embedded NULs included.
    return characters.toString();
}

} // namespace

QList<DisplayCase> displayCases()
{
    // The first case gives its length, 12, explicitly, because the literal holds a NUL and would
    // otherwise end there. Literals are split after \x7f and \x1f because a hex escape keeps
    // consuming hex digits, so "\x7fb" would be read as a single escape. Codes have at least four
    // hex digits and more only as the value needs, as in U+1FFFE and U+E0001.
    return {
        {"NUL and C0 controls as symbols, TAB kept",
         text(QStringView(u"a\0b\x01\x07\x08\t\x0b\x0c\x1b\x1f"
                          u"c",
                          12)),
         text(u"a\u2400b\u2401\u2407\u2408\t\u240B\u240C\u241B\u241F"
              u"c")},
        {"DEL as a symbol",
         text(u"a\x7f"
              u"b"),
         text(u"a\u2421b")},
        {"Japanese and markup unchanged", text(u"<b>通信</b>&amp; <br>"),
         text(u"<b>通信</b>&amp; <br>")},
        // Characters the box would hide, break the line at or reorder the text around show as
        // their code, so that what arrived stays in view, in its place, and leaves its
        // neighbours alone.
        {"C1 controls as codes, NEL is no break", text(u"a\u0080\u0085\u009Bb\u009F"),
         text(u"a\u2039U+0080\u203A\u2039U+0085\u203A\u2039U+009B\u203Ab\u2039U+009F\u203A")},
        {"first and last after the C1 controls pass: no-break space, DEL",
         text(u"\u007F\u00A0\u00FF"), text(u"\u2421\u00A0\u00FF")},
        {"line and paragraph separators as codes, no break", text(u"a\u2028b\u2029c"),
         text(u"a\u2039U+2028\u203Ab\u2039U+2029\u203Ac")},
        {"frame markers U+FDD0, U+FDD1 as codes", text(u"a\uFDD0b\uFDD1c"),
         text(u"a\u2039U+FDD0\u203Ab\u2039U+FDD1\u203Ac")},
        {"other noncharacters as codes, 4 to 6 digits",
         text(u"\uFDEF\uFFFE\uFFFF\U0001FFFE\U0010FFFF"),
         text(
             u"\u2039U+FDEF\u203A\u2039U+FFFE\u203A\u2039U+FFFF\u203A\u2039U+1FFFE\u203A\u2039U+10FFFF\u203A")},
        {"next to the noncharacters: Arabic ligatures and U+FFFD pass", text(u"\uFDCF\uFDF0\uFFFD"),
         text(u"\uFDCF\uFDF0\uFFFD")},
        {"object replacement character as a code", text(u"a\uFFFCb"),
         text(u"a\u2039U+FFFC\u203Ab")},
        {"bidirectional embeddings and overrides as codes",
         text(u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee"),
         text(
             u"\u2039U+202A\u203Aa\u2039U+202B\u203Ab\u2039U+202C\u203Ac\u2039U+202D\u203Ad\u2039U+202E\u203Ae")},
        {"bidirectional isolates as codes", text(u"\u2066a\u2067b\u2068c\u2069"),
         text(u"\u2039U+2066\u203Aa\u2039U+2067\u203Ab\u2039U+2068\u203Ac\u2039U+2069\u203A")},
        {"bidirectional marks as codes", text(u"a\u200Eb\u200Fc\u061Cd"),
         text(u"a\u2039U+200E\u203Ab\u2039U+200F\u203Ac\u2039U+061C\u203Ad")},
        {"invisible format characters as codes",
         text(u"\uFEFFa\u00ADb\u200Bc\u200Cd\u200De\u2060f\U000E0001"),
         text(
             u"\u2039U+FEFF\u203Aa\u2039U+00AD\u203Ab\u2039U+200B\u203Ac\u2039U+200C\u203Ad\u2039U+200D\u203Ae"
             u"\u2039U+2060\u203Af\u2039U+E0001\u203A")},
        {"visible neighbours pass: variation selector, ideographic space, emoji, control picture",
         text(u"\u2764\uFE0F\u3000\U0001F600\u2400\u2039"),
         text(u"\u2764\uFE0F\u3000\U0001F600\u2400\u2039")},
    };
}
