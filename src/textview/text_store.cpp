/*
 * Holds UTF-8 text as a sequence of chunks, each a buffer with a capacity, a size, a start in the
 * whole text and a cached UTF-16 unit count (-1 when unknown, filled lazily by unitsOf()). Appends
 * fill the last chunk and add full-sized ones. Inserts and removals edit one chunk in place when
 * it has room, and otherwise rebuild it or add a small chunk. They then renumber() the starts
 * after it, and tidy() merges small neighbours and trims spare room. Mutations keep the starts
 * contiguous, m_size their total and m_breaks the count of '\n', and reads find a chunk by binary
 * search on start through chunkAt().
 */
#include "textview/text_store.h"

#include <algorithm>
#include <cstring>

namespace {

// UTF-16 code units the characters that start in these bytes take: one per lead byte, two for
// a character beyond the BMP (4-byte lead).
qint64 unitsIn(const char *data, qsizetype size)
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

TextStore::Chunk TextStore::makeChunk(qsizetype capacity)
{
    Chunk c;
    c.capacity = capacity;
    c.data.reset(new char[size_t(capacity)]);
    return c;
}

// Room to spare as large as what it holds, from roomStep bytes up to editRoom (so a small chunk
// that keeps being typed into grows by doubling), rounded up a little.
qsizetype TextStore::editedCapacity(qsizetype size) const
{
    const qsizetype step = m_geometry.roomStep;
    const qsizetype room = std::clamp<qsizetype>(size, step, m_geometry.editRoom);
    // With roomStep 64 and editRoom 1024, size 100 gets room 100, and 200 rounded up to 64s gives
    // 256; size 10 gets room 64 and capacity 128.
    return std::min(m_geometry.chunkSize, (size + room + step - 1) / step * step);
}

void TextStore::append(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return;
    m_breaks += breaksIn(utf8);
    if (!m_chunks.empty()) {
        Chunk &last = m_chunks.back();
        if (last.capacity < m_geometry.chunkSize && last.size < m_geometry.chunkSize / 2
            && last.capacity - last.size < utf8.size()) {
            // An edit left the last chunk small: it becomes a full-sized one to append to.
            Chunk grown = makeChunk(m_geometry.chunkSize);
            std::memcpy(grown.data.get(), last.data.get(), size_t(last.size));
            grown.size = last.size;
            // The bytes are the same, so the start and the unit count carry over.
            grown.start = last.start;
            grown.units = last.units;
            last = std::move(grown);
        }
        // A character split between this chunk and the next still counts right, since only lead
        // bytes count.
        const qsizetype room = std::min<qsizetype>(last.capacity - last.size, utf8.size());
        if (room > 0) {
            std::memcpy(last.data.get() + last.size, utf8.data(), size_t(room));
            // A count not yet known stays unknown, and unitsOf() computes it whole later.
            if (last.units >= 0)
                last.units += unitsIn(utf8.data(), room);
            last.size += room;
            m_size += room;
            utf8 = utf8.sliced(room);
        }
    }
    while (!utf8.isEmpty()) {
        Chunk c = makeChunk(m_geometry.chunkSize);
        c.size = std::min<qsizetype>(m_geometry.chunkSize, utf8.size());
        std::memcpy(c.data.get(), utf8.data(), size_t(c.size));
        c.units = unitsIn(utf8.data(), c.size);
        // m_size still holds the end of the chunk before.
        c.start = m_size;
        m_size += c.size;
        utf8 = utf8.sliced(c.size);
        m_chunks.push_back(std::move(c));
    }
}

void TextStore::rebuild(qsizetype index, std::initializer_list<QByteArrayView> parts)
{
    qint64 total = 0;
    for (const QByteArrayView part : parts)
        total += part.size();
    // As few chunks as hold it, all of about the same size.
    const qint64 count
        = std::max<qint64>(1, (total + m_geometry.chunkSize - 1) / m_geometry.chunkSize);
    std::vector<Chunk> made;
    made.reserve(size_t(count));
    auto part = parts.begin();
    qsizetype used = 0; // of *part
    for (qint64 i = 0; i < count; ++i) {
        // Sizes differ by at most one: total 10 in 3 chunks gives 3, 3 and 4. None exceeds
        // chunkSize, so each fits its capacity.
        const qsizetype size = qsizetype(total * (i + 1) / count - total * i / count);
        Chunk c = makeChunk(editedCapacity(size));
        while (c.size < size) {
            // Skips exhausted parts, empty ones included (an insert at offset 0 gives an empty
            // first part).
            while (used == part->size()) {
                ++part;
                used = 0;
            }
            const qsizetype n = std::min(size - c.size, part->size() - used);
            std::memcpy(c.data.get() + c.size, part->data() + used, size_t(n));
            c.size += n;
            used += n;
        }
        // Starts are left for renumber(), which the caller runs next.
        c.units = -1;
        made.push_back(std::move(c));
    }
    // The old buffer goes only now: the parts may lie in it.
    m_chunks[size_t(index)] = std::move(made.front());
    m_chunks.insert(m_chunks.begin() + index + 1, std::make_move_iterator(made.begin() + 1),
                    std::make_move_iterator(made.end()));
}

void TextStore::renumber(qsizetype fromChunk)
{
    // The starts follow on from the end of the chunk before, so every chunk from fromChunk on must
    // already have its final size.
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
    // -1 when there are no chunks or pos is negative; pos == size() gives the last chunk.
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
    qsizetype index = chunkAt(at);
    qsizetype offset = qsizetype(at - m_chunks[size_t(index)].start);
    // At a chunk's start, the end of the chunk before may have the room.
    if (offset == 0 && index > 0) {
        const Chunk &before = m_chunks[size_t(index - 1)];
        if (before.capacity - before.size >= utf8.size()) {
            // The text then goes in at that chunk's end through the in-place branch below.
            --index;
            offset = before.size;
        }
    }
    m_breaks += breaksIn(utf8);
    Chunk &c = m_chunks[size_t(index)];
    if (offset == 0 && c.size + utf8.size() > c.capacity && utf8.size() < m_geometry.chunkSize) {
        // Between two chunks without room: a chunk of its own, neither neighbour moves (typing at
        // a chunk's start costs a small buffer, not a copy of the chunk).
        Chunk added = makeChunk(editedCapacity(utf8.size()));
        std::memcpy(added.data.get(), utf8.data(), size_t(utf8.size()));
        added.size = utf8.size();
        added.units = -1;
        m_chunks.insert(m_chunks.begin() + index, std::move(added));
        // renumber() gives the new chunk its start and moves on the starts after it.
        renumber(index);
        tidy(index, index);
        return;
    }
    if (c.size + utf8.size() <= c.capacity) {
        // The tail from offset moves up to make room; memmove, because the two ranges overlap.
        std::memmove(c.data.get() + offset + utf8.size(), c.data.get() + offset,
                     size_t(c.size - offset));
        std::memcpy(c.data.get() + offset, utf8.data(), size_t(utf8.size()));
        c.size += utf8.size();
        c.units = -1;
        renumber(index);
        return;
    }
    // Outgrown: its bytes and the new ones go into buffers of the size they need.
    const qsizetype count = qsizetype(m_chunks.size());
    rebuild(index,
            {QByteArrayView(c.data.get(), offset), utf8,
             QByteArrayView(c.data.get() + offset, c.size - offset)});
    // rebuild() may have split the bytes into several chunks, and tidy() covers them all.
    const qsizetype added = qsizetype(m_chunks.size()) - count;
    renumber(index);
    tidy(index, index + added);
}

void TextStore::remove(TextRange range)
{
    auto [from, to] = range;
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    if (from == to)
        return;
    if (from == 0 && to == m_size) {
        // Removing everything frees all chunks.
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
        // Breaks are counted out before their bytes are moved over.
        m_breaks -= std::count(c.data.get() + offset, c.data.get() + offset + n, '\n');
        std::memmove(c.data.get() + offset, c.data.get() + offset + n, size_t(c.size - offset - n));
        c.size -= n;
        c.units = -1;
        left -= n;
        // The next chunk's bytes now begin where this one's removal ended.
        pos = c.start + c.size;
        ++index;
        // Giving the next chunk this start makes its offset zero on the next pass, so removal goes
        // on from its first byte; renumber() sets the starts properly afterwards.
        if (left > 0)
            m_chunks[size_t(index)].start = pos;
    }
    // Chunks emptied by the removal go and the others keep their order; kept is the index just
    // past the last one kept.
    const auto emptied = std::remove_if(m_chunks.begin() + first, m_chunks.begin() + index,
                                        [](const Chunk &c) { return c.size == 0; });
    const qsizetype kept = qsizetype(emptied - m_chunks.begin());
    m_chunks.erase(emptied, m_chunks.begin() + index);
    renumber(first);
    tidy(first, kept);
}

void TextStore::tidy(qsizetype from, qsizetype to)
{
    const auto count = [this] { return qsizetype(m_chunks.size()); };
    // Widened by one chunk on each side, since a neighbour of an edited chunk may now merge with
    // it.
    from = std::max<qsizetype>(0, from - 1);
    to = std::min(to + 1, count() - 1);
    for (qsizetype i = from; i <= to && i < count(); ++i) {
        Chunk &c = m_chunks[size_t(i)];
        const bool last = i == count() - 1;
        // With chunkSize 1024, neighbours of 300 and 200 bytes merge, while 300 and 300 do not.
        if (i + 1 < count() && c.size + m_chunks[size_t(i) + 1].size <= m_geometry.chunkSize / 2) {
            // Two small neighbours become one (the last chunk keeps its room to append to).
            Chunk &next = m_chunks[size_t(i) + 1];
            const bool nextIsLast = i + 1 == count() - 1;
            Chunk merged
                = makeChunk(nextIsLast ? m_geometry.chunkSize : editedCapacity(c.size + next.size));
            std::memcpy(merged.data.get(), c.data.get(), size_t(c.size));
            std::memcpy(merged.data.get() + c.size, next.data.get(), size_t(next.size));
            merged.size = c.size + next.size;
            merged.start = c.start;
            merged.units = c.units >= 0 && next.units >= 0 ? c.units + next.units : -1;
            c = std::move(merged);
            m_chunks.erase(m_chunks.begin() + i + 1);
            --to;
            --i; // the merged chunk may merge on with the one after
            continue;
        }
        // Spare room above idleRoom is given back, but never in the last chunk, which appends
        // fill.
        if (!last && c.capacity - c.size > m_geometry.idleRoom) {
            Chunk smaller = makeChunk(editedCapacity(c.size));
            std::memcpy(smaller.data.get(), c.data.get(), size_t(c.size));
            smaller.size = c.size;
            smaller.start = c.start;
            smaller.units = c.units;
            c = std::move(smaller);
        }
    }
}

void TextStore::clear()
{
    m_chunks.clear();
    m_size = 0;
    m_breaks = 0;
}

char TextStore::at(qint64 pos) const
{
    // Outside the text, a zero byte.
    if (pos < 0 || pos >= m_size)
        return 0;
    const Chunk &c = m_chunks[size_t(chunkAt(pos))];
    return c.data[size_t(pos - c.start)];
}

QByteArrayView TextStore::span(qint64 pos) const
{
    // From pos to the end of its chunk: the longest piece readable without a copy; empty outside
    // the text.
    if (pos < 0 || pos >= m_size)
        return {};
    const Chunk &c = m_chunks[size_t(chunkAt(pos))];
    const qsizetype offset = qsizetype(pos - c.start);
    return QByteArrayView(c.data.get() + offset, c.size - offset);
}

QByteArray TextStore::bytes(TextRange range) const
{
    auto [from, to] = range;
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

qint64 TextStore::find(char c, TextRange range) const
{
    auto [from, to] = range;
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (from < to) {
        const QByteArrayView s = span(from);
        const qsizetype n = qsizetype(std::min<qint64>(s.size(), to - from));
        // Searched chunk by chunk, each piece cut off at to.
        if (const void *hit = std::memchr(s.data(), c, size_t(n)))
            return from + (static_cast<const char *>(hit) - s.data());
        from += n;
    }
    return -1;
}

qint64 TextStore::findBack(char c, TextRange range) const
{
    auto [from, to] = range;
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_size);
    while (to > from) {
        // The chunk holding the last byte still to search; its part from begin is scanned
        // backwards.
        const Chunk &ch = m_chunks[size_t(chunkAt(to - 1))];
        const qint64 begin = std::max(from, ch.start);
        const char *base = ch.data.get() + (begin - ch.start);
        // memrchr is a GNU extension, which Windows's C library lacks.
        const char *end = base + (to - begin);
        const auto hit
            = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(base), c);
        // A reverse iterator's base is one past the element it points at; base itself means no hit
        // in this chunk.
        if (hit.base() != base)
            return begin + (hit.base() - 1 - base);
        to = begin;
    }
    return -1;
}

char32_t TextStore::codePointAt(qint64 pos, int *length) const
{
    const auto lead = static_cast<unsigned char>(at(pos));
    // Leads from 0xC0 to 0xDF begin 2-byte characters, 0xE0 to 0xEF 3-byte ones, 0xF0 and above
    // 4-byte ones.
    int n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0x80 || lead < 0xC0) { // ASCII, or a stray continuation byte taken alone
        *length = 1;
        return lead;
    }
    char32_t cp = lead & (0x7F >> n);
    const QByteArrayView s = span(pos);
    for (int i = 1; i < n; ++i) {
        // Continuation bytes come from the span, or across the chunk's end through at(), which
        // gives 0 past the text.
        const auto b = static_cast<unsigned char>(i < s.size() ? s[i] : at(pos + i));
        if ((b & 0xC0) != 0x80 || pos + i >= m_size) {
            // A missing or wrong continuation byte cuts the character short, so its length covers
            // only the bytes read.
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
    // pos 2 after C3 A9 steps back over A9 to 0; the result is never below 0, so pos 0 gives 0.
    return std::max<qint64>(p, 0);
}

qint64 TextStore::nextCharacter(qint64 pos) const
{
    if (pos >= m_size)
        return m_size;
    int length = 1;
    // Only the length is needed; a stray continuation byte counts as one.
    codePointAt(pos, &length);
    return pos + length;
}

qint64 TextStore::unitsOf(const Chunk &c) const
{
    // units is mutable: the count is filled on first use and reused until an edit sets it back to
    // -1.
    if (c.units < 0)
        c.units = unitsIn(c.data.get(), c.size);
    return c.units;
}

qint64 TextStore::utf16Offset(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_size);
    qint64 units = 0;
    for (const Chunk &c : m_chunks) {
        // Whole chunks before pos add their cached counts, and the chunk holding pos counts only
        // its bytes before pos, so the cost grows with the number of chunks.
        if (c.start + c.size <= pos) {
            units += unitsOf(c);
            continue;
        }
        if (c.start < pos)
            units += unitsIn(c.data.get(), qsizetype(pos - c.start));
        break;
    }
    return units;
}

qint64 TextStore::positionOfUtf16(qint64 units, qint64 *exact) const
{
    units = std::max<qint64>(units, 0);
    qint64 passed = 0;
    const auto found = [&](qint64 pos) {
        if (exact)
            *exact = passed;
        return pos;
    };
    for (const Chunk &c : m_chunks) {
        const qint64 u = unitsOf(c);
        // u == units skips the chunk too, and the position found is then the next chunk's start,
        // the same byte as this chunk's end.
        if (u <= units) {
            units -= u;
            passed += u;
            continue;
        }
        // The count runs out in this chunk: walk its bytes, counting lead bytes.
        const auto *p = reinterpret_cast<const unsigned char *>(c.data.get());
        for (qsizetype i = 0; i < c.size; ++i) {
            if ((p[i] & 0xC0) == 0x80)
                continue;
            const int cost = p[i] >= 0xF0 ? 2 : 1;
            // A count that ends inside a surrogate pair stops before that character: 1 unit into a
            // text that begins with a 4-byte character gives 0, with *exact 0.
            if (cost > units)
                return found(c.start + i);
            units -= cost;
            passed += cost;
        }
        return found(c.start + c.size);
    }
    // Past the text's end: its size, with *exact the whole count.
    return found(m_size);
}

qint64 TextStore::utf16Units(TextRange range) const
{
    auto [from, to] = range;
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    qint64 units = 0;
    while (from < to) {
        const QByteArrayView s = span(from);
        const qsizetype n = qsizetype(std::min<qint64>(s.size(), to - from));
        // Only lead bytes count, so a character cut between spans counts once.
        units += unitsIn(s.data(), n);
        from += n;
    }
    return units;
}

qint64 TextStore::capacity() const
{
    qint64 total = 0;
    // Allocated bytes, spare room included.
    for (const Chunk &c : m_chunks)
        total += c.capacity;
    return total;
}
