#include "textview/edit_history.h"

void EditHistory::dropUndone()
{
    while (qsizetype(m_steps.size()) > m_done) {
        m_bytes -= m_steps.back().removed.size() + m_steps.back().inserted.size();
        m_steps.pop_back();
    }
}

void EditHistory::record(const TextStore &store, TextRange replaced, const QByteArray &inserted,
                         qint64 caret, qint64 anchor, Kind kind)
{
    const auto [from, to] = replaced;
    dropUndone();
    if (replaced.length() + inserted.size() > m_maxBytes) {
        // Too large to keep; the steps before it would no longer fit the text.
        clear();
        return;
    }
    // A typed character joins the last step only while that step stays within the limit; else it
    // starts a step of its own, and the steps before it go as they must.
    if (kind == Kind::Typing && m_typingOpen && from == to && !m_steps.empty()
        && m_steps.back().at + m_steps.back().inserted.size() == from
        && m_steps.back().removed.size() + m_steps.back().inserted.size() + inserted.size()
            <= m_maxBytes) {
        m_steps.back().inserted += inserted;
        m_bytes += inserted.size();
    } else {
        m_steps.push_back({from, store.bytes(replaced), inserted, caret, anchor});
        m_bytes += replaced.length() + inserted.size();
    }
    m_typingOpen = kind == Kind::Typing;
    while (m_steps.size() > 1 && (qsizetype(m_steps.size()) > m_maxSteps || m_bytes > m_maxBytes)) {
        m_bytes -= m_steps.front().removed.size() + m_steps.front().inserted.size();
        m_steps.pop_front();
    }
    m_done = qsizetype(m_steps.size());
}

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_bytes = 0;
    m_typingOpen = false;
}

const EditHistory::Step &EditHistory::undo()
{
    m_typingOpen = false;
    return m_steps[std::size_t(--m_done)];
}

const EditHistory::Step &EditHistory::redo()
{
    m_typingOpen = false;
    return m_steps[std::size_t(m_done++)];
}
