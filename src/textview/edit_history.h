// EditHistory: the user's edits of a TextStore, to be undone and redone.
//
// Each step records that at one position some bytes gave way to others (UTF-8), with the caret
// and anchor from before the edit. Consecutive typed characters join one step. Text appended to
// the store is not an edit and needs no step: it only ever lands after every position a step
// holds, so every step still undoes exactly. The history keeps the last `steps` steps and no
// more than `bytes` of the text they removed and inserted, dropping the oldest first; an edit
// larger than `bytes` is not kept and makes the history forget everything before it. A new edit
// drops the steps that were undone. Calls do not fail other than by running out of memory.
#pragma once

#include "textview/text_range.h"
#include "textview/text_store.h"

#include <QByteArray>

#include <deque>

class EditHistory
{
public:
    struct Step
    {
        qint64 at = 0;
        QByteArray removed;
        QByteArray inserted;
        qint64 caret = 0;
        qint64 anchor = 0;
    };
    enum class Kind { Other, Typing };

    explicit EditHistory(qsizetype steps, qint64 bytes) : m_maxSteps(steps), m_maxBytes(bytes) {}

    // Records that `replaced` of `store` (not yet changed) is about to give way to `inserted`.
    void record(const TextStore &store, TextRange replaced, const QByteArray &inserted,
                qint64 caret, qint64 anchor, Kind kind);
    // The next typed character starts a step of its own (the caret moved, or an edit was undone).
    void endTyping() { m_typingOpen = false; }
    void clear();

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < qsizetype(m_steps.size()); }
    // The step to undo (redo) next, now counted as undone (done); only when canUndo() (canRedo()).
    const Step &undo();
    const Step &redo();

    qint64 bytesHeld() const { return m_bytes; }

private:
    void dropUndone();

    qsizetype m_maxSteps;
    qint64 m_maxBytes;
    std::deque<Step> m_steps;
    qsizetype m_done = 0;      // m_steps before this index are done, the rest undone
    qint64 m_bytes = 0;        // removed and inserted bytes held by m_steps
    bool m_typingOpen = false; // the next typed character may join the last step
};
