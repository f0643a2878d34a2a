/*
 * Shows message boxes as modal Qt dialogs. build() makes a box with one default OK button, a
 * plain-text prompt and either the critical icon or none. msgBox() builds one for the stored
 * parent and blocks in exec() until the user closes it.
 */
#include "window/qt_message_boxes.h"

#include <QCoreApplication>

namespace {

QMessageBox::Icon iconFor(msgbox::Style style)
{
    // Only the style's icon bits are compared; the critical value gives the critical icon and
    // every other value gives no icon.
    return (style & 0xF0) == msgbox::Critical ? QMessageBox::Critical : QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> QtMessageBoxes::build(const QString &prompt, msgbox::Style style,
                                                   const QString &title, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(iconFor(style));
    box->setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    box->setTextFormat(Qt::PlainText);
    box->setText(prompt);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void QtMessageBoxes::msgBox(const QString &prompt, msgbox::Style style, const QString &title)
{
    const std::unique_ptr<QMessageBox> box = build(prompt, style, title, m_parent);
    box->exec();
}
