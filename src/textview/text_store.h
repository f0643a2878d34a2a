// TextStore: a long text held as UTF-8 in large chunks.
//
// Appending copies the bytes into the free room of the last chunk and opens new chunks of
// ChunkSize as needed, so it costs the same however much is held and never moves what is already
// there. Inserting and removing in the middle move at most a chunk's bytes (plus the bytes
// inserted), plus the bookkeeping of the chunks after them, and cost what they add: bytes inserted
// where a chunk begins and neither it nor the one before has room become a small chunk of their
// own; a chunk an edit outgrows is copied into buffers of the size they need (at most EditRoom to
// spare) and its old buffer given back; a chunk an edit leaves with more than IdleRoom unused is
// copied into a smaller one; two neighbours that together hold at most ChunkSize / 2 bytes
// become one. So every chunk but the last holds at most IdleRoom unused bytes, any two neighbours
// more than ChunkSize / 2 bytes, and the number of chunks stays below 4 × size / ChunkSize + 2.
// Positions (TextPos) are byte offsets into the UTF-8 text, ranges (TextRange) the bytes between
// two of them; callers keep them on character boundaries (the store does not check). Besides the bytes the store keeps the number of line breaks ('\n') and,
// per chunk, how many UTF-16 code units its characters take, so that UTF-16 offsets (what QString
// and the accessibility interfaces count) convert cheaply.
// The sizes named here are a Geometry's; the store of the receive box uses the default one, and
// tests may choose small sizes to reach chunk edges with little text (every rule above holds with
// any geometry whose roomStep <= editRoom <= idleRoom <= chunkSize / 2).
// No call fails other than by running out of memory (std::bad_alloc); positions out of range are
// clamped.
#pragma once

#include "textview/text_range.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

class TextStore
{
public:
    static constexpr qsizetype ChunkSize = qsizetype(1) << 20;
    static constexpr qsizetype EditRoom = 4096;
    static constexpr qsizetype IdleRoom = 64 * 1024;

    struct Geometry
    {
        qsizetype chunkSize = ChunkSize;
        qsizetype editRoom = EditRoom;
        qsizetype idleRoom = IdleRoom;
        qsizetype roomStep = 256; // an edited buffer's size is a multiple of this
    };

    TextStore() = default;
    explicit TextStore(const Geometry &geometry) : m_geometry(geometry) {}
    const Geometry &geometry() const { return m_geometry; }

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qint64 lineBreaks() const { return m_breaks; }

    void append(QByteArrayView utf8);
    void insert(qint64 at, QByteArrayView utf8);
    void remove(TextRange range);
    void clear();

    char at(qint64 pos) const;
    // The bytes in the range.
    QByteArray bytes(TextRange range) const;
    // The characters in the range as UTF-16.
    QString text(TextRange range) const { return QString::fromUtf8(bytes(range)); }
    // The contiguous bytes that start at pos (up to the end of its chunk); empty at the end.
    QByteArrayView span(qint64 pos) const;
    // The first (last) position of `c` in the range, or -1.
    qint64 find(char c, TextRange range) const;
    qint64 findBack(char c, TextRange range) const;
    // The code point that starts at pos and its length in bytes (pos < size()).
    char32_t codePointAt(qint64 pos, int *length) const;
    // The start of the character before pos (pos > 0), and of the one after pos (pos < size()).
    qint64 previousCharacter(qint64 pos) const;
    qint64 nextCharacter(qint64 pos) const;

    // UTF-16 code units before pos, and the position before which `units` units lie (a count
    // that ends inside a surrogate pair gives the start of its character; *exact, if given, is
    // told the units before the position returned). utf16Units() counts the units of the
    // characters that start in the range, at the cost of those bytes alone.
    qint64 utf16Size() const { return utf16Offset(m_size); }
    qint64 utf16Offset(qint64 pos) const;
    qint64 positionOfUtf16(qint64 units, qint64 *exact = nullptr) const;
    qint64 utf16Units(TextRange range) const;

    // The chunks held and the bytes allocated for them (for tests and the benchmark).
    qsizetype chunkCount() const { return qsizetype(m_chunks.size()); }
    qint64 capacity() const;

private:
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        qsizetype size = 0;
        qsizetype capacity = 0;
        qint64 start = 0;
        mutable qint64 units = 0; // -1: to be counted again
    };

    static Chunk makeChunk(qsizetype capacity);
    // The buffer size for `size` bytes that an edit wrote.
    qsizetype editedCapacity(qsizetype size) const;
    qsizetype chunkAt(qint64 pos) const;
    // Replaces chunk `index` by chunks holding the bytes of `parts` one after the other, each in a
    // buffer of the size it needs.
    void rebuild(qsizetype index, std::initializer_list<QByteArrayView> parts);
    // Gives back room an edit left in the chunks [from, to] and merges small neighbours there.
    void tidy(qsizetype from, qsizetype to);
    void renumber(qsizetype fromChunk);
    qint64 unitsOf(const Chunk &c) const;

    Geometry m_geometry;
    std::vector<Chunk> m_chunks;
    qint64 m_size = 0;
    qint64 m_breaks = 0;
};
