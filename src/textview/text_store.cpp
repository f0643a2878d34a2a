#include "textview/text_store.h"

#include <algorithm>
#include <cstring>

namespace {

// UTF-16 code units the characters that start in these bytes take: one per lead byte, two for
// a character beyond the BMP (4-byte lead).
qint64 utf16Units(const char *data, qsizetype size)
{
    qint64 units = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i)
        units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
    return units;
}

qint64 breaksIn(QByteArrayView utf8)
{
    return std::count(utf8.begin(), utf8.end(), '\n');
}

} // namespace

void TextStore::append(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return;
    m_breaks += breaksIn(utf8);
    if (!m_chunks.empty()) {
        Chunk &last = m_chunks.back();
        const qsizetype room = std::min<qsizetype>(ChunkSize - last.size, utf8.size());
        if (room > 0) {
            std::memcpy(last.data.get() + last.size, utf8.data(), size_t(room));
            if (last.units >= 0)
                last.units += utf16Units(utf8.data(), room);
            last.size += room;
            m_size += room;
            utf8 = utf8.sliced(room);
        }
    }
    if (!utf8.isEmpty())
        insertChunks(qsizetype(m_chunks.size()), utf8);
}

void TextStore::insertChunks(qsizetype index, QByteArrayView utf8)
{
    std::vector<Chunk> added;
    while (!utf8.isEmpty()) {
        Chunk c;
        c.size = std::min<qsizetype>(ChunkSize, utf8.size());
        c.data.reset(new char[ChunkSize]);
        std::memcpy(c.data.get(), utf8.data(), size_t(c.size));
        c.units = utf16Units(utf8.data(), c.size);
        utf8 = utf8.sliced(c.size);
        added.push_back(std::move(c));
    }
    m_chunks.insert(m_chunks.begin() + index, std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    renumber(index);
}

void TextStore::renumber(qsizetype fromChunk)
{
    qint64 start = fromChunk > 0 ? m_chunks[fromChunk - 1].start + m_chunks[fromChunk - 1].size : 0;
    for (auto i = size_t(fromChunk); i < m_chunks.size(); ++i) {
        m_chunks[i].start = start;
        start += m_chunks[i].size;
    }
    m_size = start;
}

qsizetype TextStore::chunkAt(qint64 pos) const
{
    // The last chunk that starts at or before pos.
    const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), pos,
                                     [](qint64 p, const Chunk &c) { return p < c.start; });
    return qsizetype(it - m_chunks.begin()) - 1;
}

void TextStore::insert(qint64 at, QByteArrayView utf8)
{
    at = std::clamp<qint64>(at, 0, m_size);
    if (utf8.isEmpty())
        return;
    if (at == m_size) {
        append(utf8);
        return;
    }
    m_breaks += breaksIn(utf8);
    const qsizetype index = chunkAt(at);
    Chunk &c = m_chunks[size_t(index)];
    const qsizetype offset = qsizetype(at - c.start);
    if (c.size + utf8.size() <= ChunkSize) {
        std::memmove(c.data.get() + offset + utf8.size(), c.data.get() + offset, size_t(c.size - offset));
        std::memcpy(c.data.get() + offset, utf8.data(), size_t(utf8.size()));
        c.size += utf8.size();
        c.units = -1;
        renumber(index);
        return;
    }
    // Split the chunk: its head stays, the new bytes and its tail follow in chunks of their own.
    const QByteArray tail(c.data.get() + offset, c.size - offset);
    c.size = offset;
    c.units = -1;
    QByteArray rest;
    rest.reserve(utf8.size() + tail.size());
    rest.append(utf8.data(), utf8.size()).append(tail);
    insertChunks(index + 1, rest);
}

void TextStore::remove(qint64 from, qint64 to)
{
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    if (from == to)
        return;
    if (from == 0 && to == m_size) {
        clear();
        return;
    }
    qsizetype index = chunkAt(from);
    const qsizetype first = index;
    qint64 left = to - from;
    qint64 pos = from;
    while (left > 0) {
        Chunk &c = m_chunks[size_t(index)];
        const qsizetype offset = qsizetype(pos - c.start);
        const qsizetype n = qsizetype(std::min<qint64>(left, c.size - offset));
        m_breaks -= std::count(c.data.get() + offset, c.data.get() + offset + n, '\n');
        std::memmove(c.data.get() + offset, c.data.get() + offset + n, size_t(c.size - offset - n));
        c.size -= n;
        c.units = -1;
        left -= n;
        // The next chunk's bytes now begin where this one's removal ended.
        pos = c.start + c.size;
        ++index;
        if (left > 0)
            m_chunks[size_t(index)].start = pos;
    }
    m_chunks.erase(std::remove_if(m_chunks.begin() + first, m_chunks.begin() + index,
                                  [](const Chunk &c) { return c.size == 0; }),
                   m_chunks.begin() + index);
    renumber(first);
}

void TextStore::clear()
{
    m_chunks.clear();
    m_size = 0;
    m_breaks = 0;
}

char TextStore::at(qint64 pos) const
{
    if (pos < 0 || pos >= m_size)
        return 0;
    const Chunk &c = m_chunks[size_t(chunkAt(pos))];
    return c.data[size_t(pos - c.start)];
}

QByteArrayView TextStore::span(qint64 pos) const
{
    if (pos < 0 || pos >= m_size)
        return {};
    const Chunk &c = m_chunks[size_t(chunkAt(pos))];
    const qsizetype offset = qsizetype(pos - c.start);
    return QByteArrayView(c.data.get() + offset, c.size - offset);
}

QByteArray TextStore::bytes(qint64 from, qint64 to) const
{
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    QByteArray out;
    out.reserve(qsizetype(to - from));
    while (from < to) {
        const QByteArrayView s = span(from);
        const qsizetype n = qsizetype(std::min<qint64>(s.size(), to - from));
        out.append(s.data(), n);
        from += n;
    }
    return out;
}

qint64 TextStore::find(char c, qint64 from, qint64 to) const
{
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (from < to) {
        const QByteArrayView s = span(from);
        const qsizetype n = qsizetype(std::min<qint64>(s.size(), to - from));
        if (const void *hit = std::memchr(s.data(), c, size_t(n)))
            return from + (static_cast<const char *>(hit) - s.data());
        from += n;
    }
    return -1;
}

qint64 TextStore::findBack(char c, qint64 from, qint64 to) const
{
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (to > from) {
        const Chunk &ch = m_chunks[size_t(chunkAt(to - 1))];
        const qint64 begin = std::max(from, ch.start);
        const char *base = ch.data.get() + (begin - ch.start);
        if (const void *hit = ::memrchr(base, c, size_t(to - begin)))
            return begin + (static_cast<const char *>(hit) - base);
        to = begin;
    }
    return -1;
}

char32_t TextStore::codePointAt(qint64 pos, int *length) const
{
    const auto lead = static_cast<unsigned char>(at(pos));
    int n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0x80 || lead < 0xC0) { // ASCII, or a stray continuation byte taken alone
        *length = 1;
        return lead;
    }
    char32_t cp = lead & (0x7F >> n);
    const QByteArrayView s = span(pos);
    for (int i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(i < s.size() ? s[i] : at(pos + i));
        if ((b & 0xC0) != 0x80 || pos + i >= m_size) {
            n = i;
            break;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *length = n;
    return cp;
}

qint64 TextStore::previousCharacter(qint64 pos) const
{
    pos = std::min(pos, m_size);
    qint64 p = pos - 1;
    // Back over continuation bytes, at most three of them.
    while (p > 0 && pos - p < 4 && (static_cast<unsigned char>(at(p)) & 0xC0) == 0x80)
        --p;
    return std::max<qint64>(p, 0);
}

qint64 TextStore::nextCharacter(qint64 pos) const
{
    if (pos >= m_size)
        return m_size;
    int length = 1;
    codePointAt(pos, &length);
    return pos + length;
}

qint64 TextStore::unitsOf(const Chunk &c) const
{
    if (c.units < 0)
        c.units = utf16Units(c.data.get(), c.size);
    return c.units;
}

qint64 TextStore::utf16Offset(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_size);
    qint64 units = 0;
    for (const Chunk &c : m_chunks) {
        if (c.start + c.size <= pos) {
            units += unitsOf(c);
            continue;
        }
        if (c.start < pos)
            units += utf16Units(c.data.get(), qsizetype(pos - c.start));
        break;
    }
    return units;
}

qint64 TextStore::positionOfUtf16(qint64 units) const
{
    units = std::max<qint64>(units, 0);
    for (const Chunk &c : m_chunks) {
        const qint64 u = unitsOf(c);
        if (u <= units) {
            units -= u;
            continue;
        }
        // The count runs out in this chunk: walk its bytes, counting lead bytes.
        const auto *p = reinterpret_cast<const unsigned char *>(c.data.get());
        for (qsizetype i = 0; i < c.size; ++i) {
            if ((p[i] & 0xC0) == 0x80)
                continue;
            const int cost = p[i] >= 0xF0 ? 2 : 1;
            if (cost > units)
                return c.start + i;
            units -= cost;
        }
        return c.start + c.size;
    }
    return m_size;
}
