// The receive box's tests' fixture: a ReceiveBox in a shown window, the keys and text a test
// plays into it, and its context menu as entries. Each test of textview/ that meets the box as a
// user does includes it. It fails nothing itself: show() says whether the window came up with the
// box focused.
#pragma once

#include "textview/receive_box.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTimer>
#include <QTest>

// A ReceiveBox of the receive box's size in a shown window, with the focus.
struct Fixture
{
    QWidget window;
    ReceiveBox *box = new ReceiveBox(&window);

    Fixture()
    {
        QFont font = window.font();
        font.setPointSize(9);
        window.setFont(font);
        window.resize(320, 120);
        box->setGeometry(32, 16, 249, 57);
    }
    [[nodiscard]] bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        box->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == box; });
    }
    // The point at the middle of the character at pos, in the viewport.
    QPoint at(qint64 pos) const { return box->characterRect(pos).center(); }
};

inline QString lines(int count, int width = 10)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("line %1 ").arg(i).leftJustified(width, QLatin1Char('.'));
    return out.join(QLatin1Char('\n'));
}

// Runs "Key" sequences (QKeySequence's words, e.g. "Shift+Left") and "=text" to type text.
inline void play(QWidget *target, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('='))) {
            // One key press per character, each carrying its text (any script).
            for (const char32_t c : step.mid(1).toUcs4()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                QString::fromUcs4(&c, 1));
                QApplication::sendEvent(target, &press);
            }
            continue;
        }
        const QKeyCombination key = QKeySequence::fromString(step)[0];
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
}

// As play(), and besides: "<text" arrives (appendText), "!text" replaces the whole text
// (setPlainText), "clip:text" puts text on the clipboard, "ime:text" commits text from an input
// method.
inline void run(ReceiveBox *box, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('<'))) {
            box->appendText(step.mid(1));
        } else if (step.startsWith(QLatin1Char('!'))) {
            box->setPlainText(step.mid(1));
        } else if (step.startsWith(QLatin1String("clip:"))) {
            QGuiApplication::clipboard()->setText(step.mid(5));
        } else if (step.startsWith(QLatin1String("ime:"))) {
            QInputMethodEvent commit;
            commit.setCommitString(step.mid(4));
            QApplication::sendEvent(box, &commit);
        } else {
            play(box, {step});
        }
    }
}

struct MenuEntry
{
    QString text;
    bool enabled = false;
    bool operator==(const MenuEntry &) const = default;
};

// Opens the box's context menu, notes its entries (without separators and '&') and chooses the
// one named `choose`, if any.
inline QList<MenuEntry> contextMenuOf(ReceiveBox *box, const QString &choose = QString())
{
    QList<MenuEntry> entries;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries.append({a->text().remove(QLatin1Char('&')), a->isEnabled()});
            if (entries.last().text == choose)
                chosen = a;
        }
        if (chosen)
            chosen->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            box->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box->viewport(), &event);
    return entries;
}

QT_BEGIN_NAMESPACE
namespace QTest {
template<>
inline char *toString(const MenuEntry &entry)
{
    return qstrdup(qPrintable(
        entry.text
        + (entry.enabled ? QStringLiteral(" (enabled)") : QStringLiteral(" (disabled)"))));
}
} // namespace QTest
QT_END_NAMESPACE
