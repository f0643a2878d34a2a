// The receive box's store and edit history under any sequence of edits: text arriving, typing,
// replacing and deleting anywhere, undo and redo, across the edges of small chunks. After every
// step the store holds exactly what a plain QString that saw the same edits holds, and its memory
// and the history's stay within what their contracts allow.
//
// The input: a geometry byte (an index into kGeometries), the history's step limit (a byte) and
// byte limit (two bytes), then operations. An operation is a byte whose value modulo 8 says what
// it does, followed by what it needs: positions (two bytes each, a UTF-16 offset modulo the text's
// length plus one) and texts (a length byte, up to 63 pieces, and a repeat byte; each text byte is
// one piece of kPieces, so that characters of every UTF-8 length and line breaks fall on chunk
// edges). The edits go to the store and history as the receive box makes them (replace(),
// undo(), redo()).
#include "fuzz_support.h"

#include "textview/edit_history.h"
#include "textview/text_store.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const TextStore::Geometry kGeometries[] = {
    {256, 32, 64, 8},
    {16, 2, 4, 1},
    {64, 8, 16, 4},
    {4096, 256, 1024, 32},
};

const char16_t *const kPieces[]
    = {u"a", u"b", u" ", u"\n", u"\u00E9", u"\u53D7", u"\U0001F600", u"\t"};

enum Op { Arrive, Type, Replace, Undo, Redo, MoveCaret, Remove, Clear };

class Session
{
public:
    Session(FuzzInput &input, const std::uint8_t *data, std::size_t size)
        : m_in(input),
          m_data(data),
          m_size(size),
          m_store(kGeometries[m_in.byte() % std::size(kGeometries)]),
          m_maxSteps(1 + m_in.byte() % 32),
          m_maxBytes(1 + m_in.word() % 4096),
          m_history(m_maxSteps, m_maxBytes)
    {
    }

    void run()
    {
        while (!m_in.atEnd()) {
            step(Op(m_in.byte() % 8));
            check();
        }
    }

private:
    [[noreturn]] void fail(const char *why) const { fuzzFail(why, m_data, m_size); }

    // A UTF-16 offset into the text, never inside a surrogate pair.
    qsizetype position()
    {
        qsizetype pos = m_in.word() % (m_text.size() + 1);
        if (pos > 0 && pos < m_text.size() && m_text[pos].isLowSurrogate())
            --pos;
        return pos;
    }
    QString text()
    {
        const QByteArrayView pieces = m_in.bytes(m_in.byte() % 64);
        const int repeat = 1 + m_in.byte() % 16;
        QString one;
        for (const char p : pieces)
            one += QString::fromUtf16(kPieces[std::uint8_t(p) % std::size(kPieces)]);
        return one.repeated(repeat);
    }
    // The store's position of a UTF-16 offset, found from the plain text.
    qint64 bytesBefore(qsizetype units) const { return m_text.first(units).toUtf8().size(); }
    qsizetype unitsBefore(qint64 pos) const
    {
        return QString::fromUtf8(m_text.toUtf8().first(pos)).size();
    }

    // As ReceiveBox::replace() does it.
    void replace(qsizetype from, qsizetype to, const QString &with, EditHistory::Kind kind)
    {
        const qint64 byteFrom = bytesBefore(from);
        const qint64 byteTo = bytesBefore(to);
        const QByteArray utf8 = with.toUtf8();
        if (from == to && utf8.isEmpty())
            return;
        m_history.record(m_store, {byteFrom, byteTo}, utf8, m_caret, m_caret, kind);
        m_store.remove({byteFrom, byteTo});
        m_store.insert(byteFrom, utf8);
        m_text.replace(from, to - from, with);
        m_caret = byteFrom + utf8.size();
    }

    // Gives back what a step took: `gone` where `now` is, at `at`.
    void restore(qint64 at, const QByteArray &now, const QByteArray &gone)
    {
        if (at < 0 || at + now.size() > m_store.size()
            || m_store.bytes({at, at + now.size()}) != now)
            fail("a step of the history no longer matches the text it undoes");
        const QByteArray all = m_text.toUtf8();
        if ((at < all.size() && (std::uint8_t(all[at]) & 0xC0) == 0x80))
            fail("a step of the history lies inside a character");
        const qsizetype from = unitsBefore(at);
        m_store.remove({at, at + now.size()});
        m_store.insert(at, gone);
        m_text.replace(from, QString::fromUtf8(now).size(), QString::fromUtf8(gone));
    }

    void step(Op op)
    {
        switch (op) {
        case Arrive: {
            // Received text is no edit: it lands at the end.
            const QString arrived = text();
            m_store.append(arrived.toUtf8());
            m_text += arrived;
            break;
        }
        case Type: {
            const QString typed = QString::fromUtf16(kPieces[m_in.byte() % std::size(kPieces)]);
            const qsizetype at = unitsBefore(std::min(m_caret, m_store.size()));
            replace(at, at, typed, EditHistory::Kind::Typing);
            break;
        }
        case Replace:
        case Remove: {
            qsizetype from = position();
            qsizetype to = position();
            if (from > to)
                std::swap(from, to);
            m_history.endTyping();
            replace(from, to, op == Replace ? text() : QString(), EditHistory::Kind::Other);
            break;
        }
        case Undo:
            if (m_history.canUndo()) {
                const EditHistory::Step s = m_history.undo();
                restore(s.at, s.inserted, s.removed);
                m_caret = s.caret;
            }
            break;
        case Redo:
            if (m_history.canRedo()) {
                const EditHistory::Step s = m_history.redo();
                restore(s.at, s.removed, s.inserted);
                m_caret = s.at + s.inserted.size();
            }
            break;
        case MoveCaret:
            m_caret = bytesBefore(position());
            m_history.endTyping();
            break;
        case Clear:
            // A new text (setPlainText): everything goes, the history too.
            m_store.clear();
            m_history.clear();
            m_text.clear();
            m_caret = 0;
            break;
        }
        m_caret = std::clamp<qint64>(m_caret, 0, m_store.size());
    }

    void check()
    {
        const QByteArray utf8 = m_text.toUtf8();
        if (m_store.size() != utf8.size() || m_store.bytes({0, m_store.size()}) != utf8)
            fail("the store's bytes differ from the plain text's");
        if (m_store.text({0, m_store.size()}) != m_text || m_store.utf16Size() != m_text.size())
            fail("the store's text differs from the plain text");
        if (m_store.lineBreaks() != m_text.count(QLatin1Char('\n')))
            fail("the store counts other line breaks");

        // Positions, searches and characters at one place.
        const qsizetype units = position();
        const qint64 pos = bytesBefore(units);
        qint64 exact = -1;
        if (m_store.utf16Offset(pos) != units || m_store.positionOfUtf16(units, &exact) != pos
            || exact != units)
            fail("UTF-16 offsets and positions do not convert");
        if (m_store.utf16Units({pos, m_store.size()}) != m_text.size() - units)
            fail("the units after a position are miscounted");
        if (m_store.find('\n', {pos, m_store.size()}) != utf8.indexOf('\n', pos))
            fail("find misses a line break");
        if (m_store.findBack('\n', {0, pos}) != (pos == 0 ? -1 : utf8.lastIndexOf('\n', pos - 1)))
            fail("findBack misses a line break");
        if (pos < m_store.size()) {
            int length = 0;
            const char32_t c = m_store.codePointAt(pos, &length);
            const char32_t expected = QStringView(m_text).sliced(units).toUcs4().value(0);
            const qint64 next = m_store.nextCharacter(pos);
            if (c != expected || next != pos + length || m_store.previousCharacter(next) != pos
                || m_store.span(pos).isEmpty() || m_store.at(pos) != utf8[pos])
                fail("the character at a position is read wrong");
        }

        // Memory as the contracts bound it.
        const TextStore::Geometry &g = m_store.geometry();
        const qint64 chunks = m_store.chunkCount();
        if (m_store.capacity() - m_store.size()
            > (chunks > 0 ? chunks - 1 : 0) * g.idleRoom + g.chunkSize)
            fail("the store holds more unused room than its chunks may");
        if (chunks * g.chunkSize >= 4 * m_store.size() + 2 * g.chunkSize)
            fail("the store holds too many chunks for its size");
        if (m_history.bytesHeld() > m_maxBytes)
            fail("the history holds more bytes than its limit");
    }

    FuzzInput &m_in;
    const std::uint8_t *m_data;
    std::size_t m_size;
    TextStore m_store;
    qsizetype m_maxSteps;
    qint64 m_maxBytes;
    EditHistory m_history;
    QString m_text;
    qint64 m_caret = 0; // in the store's bytes, as the box keeps it
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    Session(input, data, size).run();
    return 0;
}
