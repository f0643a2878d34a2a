// QtMessageBoxes: message boxes shown as modal QMessageBoxes.
//
// The style's icon part picks the icon (16 critical; no other icon is used); the buttons part is
// always a single OK here. An empty title is replaced by the
// application's name, "Quillet". The prompt is shown as plain text, never as markup.
#pragma once

#include "link/message_boxes.h"

#include <QMessageBox>

#include <memory>

class QWidget;

class QtMessageBoxes : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr) : m_parent(parent) {}

    // The box msgBox() would show, not yet shown.
    static std::unique_ptr<QMessageBox> build(const QString &prompt, msgbox::Style style,
                                              const QString &title, QWidget *parent = nullptr);

    void msgBox(const QString &prompt, msgbox::Style style = msgbox::OkOnly,
                const QString &title = {}) override;

private:
    QWidget *m_parent;
};
