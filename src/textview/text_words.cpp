/*
 * Finds word edges by stepping through the store one code point at a time with codePointAt(),
 * previousCharacter() and nextCharacter(). wordStart() and wordEnd() stop at a non-word character
 * or LongestWord bytes away, and nextWord() and previousWord() build on them.
 */
#include "textview/text_words.h"

#include <QChar>

#include <algorithm>

namespace TextWords {

namespace {

char32_t characterAt(const TextStore &store, qint64 pos)
{
    int length = 1;
    return store.codePointAt(pos, &length);
}

} // namespace

bool isWordCharacter(char32_t c)
{
    // Non-spacing marks count as word characters, so a combining accent does not split its word.
    return c == U'_' || QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

qint64 wordStart(const TextStore &store, qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, store.size());
    // From pos 100000, the walk back stops near 34464 even inside a word.
    const qint64 limit = std::max<qint64>(0, pos - LongestWord);
    while (pos > limit) {
        const qint64 before = store.previousCharacter(pos);
        if (!isWordCharacter(characterAt(store, before)))
            break;
        pos = before;
    }
    return pos;
}

qint64 wordEnd(const TextStore &store, qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, store.size());
    const qint64 limit = std::min(store.size(), pos + LongestWord);
    while (pos < limit) {
        int length = 1;
        if (!isWordCharacter(store.codePointAt(pos, &length)))
            break;
        pos += length;
    }
    return pos;
}

qint64 nextWord(const TextStore &store, qint64 pos)
{
    pos = wordEnd(store, pos);
    // After the word's end, skips the gap up to the next word character or the end of the text.
    while (pos < store.size() && !isWordCharacter(characterAt(store, pos)))
        pos = store.nextCharacter(pos);
    return pos;
}

qint64 previousWord(const TextStore &store, qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, store.size());
    // Skips back over the gap before pos, then wordStart() goes to the start of the word before
    // it.
    while (pos > 0) {
        const qint64 before = store.previousCharacter(pos);
        if (isWordCharacter(characterAt(store, before)))
            break;
        pos = before;
    }
    return wordStart(store, pos);
}

} // namespace TextWords
