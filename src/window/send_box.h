// SendBox: the send box, a plain text box that takes a paste, a drop or the middle button's
// selection as plain text and ignores one that holds no data at all.
//
// A clipboard with no format in it is what a program gets when the clipboard's owner has gone
// or did not answer in time (Qt gives up after a few seconds, easily reached on a busy desktop),
// or when nobody owns the clipboard. Qt 6.4.0 to 6.4.2 crash on such a paste inside their own
// text control; here it leaves the box as it was, as pasting nothing does. A paste that holds
// data goes in as its plain text, inserted by the box itself as typed text is, so Qt's text
// control never reads the clipboard's data a second time (on X11 that second answer may be empty
// where the first was not, the owner timing out in between).
#pragma once

#include <QPlainTextEdit>

class SendBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SendBox(QWidget *parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
