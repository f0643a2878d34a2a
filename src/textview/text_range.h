// TextPos and TextRange: a place in a text, and the stretch between two places.
//
// A TextPos is a byte offset into the UTF-8 form of a TextStore's text, as every position in
// textview/ is; it stays a plain integer, since rows, the view and the caret do arithmetic on it.
// A TextRange is the stretch [from, to) of a text: the bytes from `from` up to, not including,
// `to`. Both are plain values: nothing here looks at a text, clamps a position to it or fails;
// a range whose `to` lies before its `from` holds nothing (between() orders two positions).
#pragma once

#include <QtGlobal>

#include <algorithm>

using TextPos = qint64;

struct TextRange
{
    TextPos from = 0;
    TextPos to = 0;

    // The range between two positions given in either order (a selection's anchor and caret).
    static constexpr TextRange between(TextPos a, TextPos b)
    {
        return {std::min(a, b), std::max(a, b)};
    }

    constexpr qint64 length() const { return to > from ? to - from : 0; }
    constexpr bool isEmpty() const { return to <= from; }
    // Whether pos is one of the range's bytes (from <= pos < to).
    constexpr bool contains(TextPos pos) const { return from <= pos && pos < to; }

    friend constexpr bool operator==(const TextRange &, const TextRange &) = default;
};
