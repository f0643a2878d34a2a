// TextSegments: the word or the sentence around a position of a TextStore, as the Unicode rules
// (Qt's QTextBoundaryFinder) find them, for a screen reader moving through a text of any length.
//
// The rules run over a window of a few Reach-sized cells around the position, never over the
// whole line, so a call costs the same whatever the length of the line. The segments tile the
// text consistently, whichever position inside a segment one asks from: its boundaries are the
// rules' boundaries, plus, where the rules find none over a whole cell, the cell's edge (the
// cells are fixed in the text: multiples of Reach bytes, moved back to a character's start).
// So a segment of up to Reach bytes is never cut; a longer one comes in pieces of at most about
// two cells. Positions are byte offsets on character boundaries, clamped to the store; no call
// fails.
#pragma once

#include "textview/text_range.h"
#include "textview/text_store.h"

namespace TextSegments {

constexpr qint64 Reach = 4096;
enum Kind { Word, Sentence };

// The segment that holds pos (at the end of the text, the empty one there).
TextRange segmentAt(const TextStore &store, TextPos pos, Kind kind);

} // namespace TextSegments
