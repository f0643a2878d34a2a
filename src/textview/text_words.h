// Words of a TextStore as the caret moves by them and a double-click selects them.
//
// A word is a run of letters, digits, underscores and non-spacing marks. Each call looks at most
// LongestWord bytes either way from where it starts, so a run longer than that (a line of one
// character, say) costs no more than that. Positions are byte offsets on character boundaries,
// clamped to the store; no call fails.
#pragma once

#include "textview/text_store.h"

namespace TextWords {

constexpr qint64 LongestWord = 65536;

bool isWordCharacter(char32_t c);
// The start (end) of the word that pos is in or touches, or pos itself outside any word.
qint64 wordStart(const TextStore &store, qint64 pos);
qint64 wordEnd(const TextStore &store, qint64 pos);
// Where ctrl+Right (ctrl+Left) takes the caret: past the end of this word and the gap after it
// (to the start of this or the previous word).
qint64 nextWord(const TextStore &store, qint64 pos);
qint64 previousWord(const TextStore &store, qint64 pos);

} // namespace TextWords
