// TextStore: a long text held as UTF-8 in large chunks.
//
// Appending copies the bytes into the free room of the last chunk and opens new chunks as needed,
// so it costs the same however much is held and never moves what is already there. Inserting and
// removing in the middle move at most one chunk's bytes, plus the bookkeeping of the chunks
// after them. Positions are byte offsets into the UTF-8 text; callers keep them on character
// boundaries (the store does not check). Besides the bytes the store keeps the number of line
// breaks ('\n') and, per chunk, how many UTF-16 code units its characters take, so that UTF-16
// offsets (what QString and the accessibility interfaces count) convert cheaply.
// No call fails other than by running out of memory (std::bad_alloc); positions out of range are
// clamped.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

class TextStore
{
public:
    static constexpr qsizetype ChunkSize = qsizetype(1) << 20;

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qint64 lineBreaks() const { return m_breaks; }

    void append(QByteArrayView utf8);
    void insert(qint64 at, QByteArrayView utf8);
    void remove(qint64 from, qint64 to);
    void clear();

    char at(qint64 pos) const;
    // The bytes in [from, to).
    QByteArray bytes(qint64 from, qint64 to) const;
    // The characters in [from, to) as UTF-16.
    QString text(qint64 from, qint64 to) const { return QString::fromUtf8(bytes(from, to)); }
    // The contiguous bytes that start at pos (up to the end of its chunk); empty at the end.
    QByteArrayView span(qint64 pos) const;
    // The first (last) position of `c` in [from, to), or -1.
    qint64 find(char c, qint64 from, qint64 to) const;
    qint64 findBack(char c, qint64 from, qint64 to) const;
    // The code point that starts at pos and its length in bytes (pos < size()).
    char32_t codePointAt(qint64 pos, int *length) const;
    // The start of the character before pos (pos > 0), and of the one after pos (pos < size()).
    qint64 previousCharacter(qint64 pos) const;
    qint64 nextCharacter(qint64 pos) const;

    // UTF-16 code units before pos, and the position before which `units` units lie.
    qint64 utf16Size() const { return utf16Offset(m_size); }
    qint64 utf16Offset(qint64 pos) const;
    qint64 positionOfUtf16(qint64 units) const;

private:
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        qsizetype size = 0;
        qint64 start = 0;
        mutable qint64 units = 0; // -1: to be counted again
    };

    qsizetype chunkAt(qint64 pos) const;
    void insertChunks(qsizetype index, QByteArrayView utf8);
    void renumber(qsizetype fromChunk);
    qint64 unitsOf(const Chunk &c) const;

    std::vector<Chunk> m_chunks;
    qint64 m_size = 0;
    qint64 m_breaks = 0;
};
