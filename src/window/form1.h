// Form1: the program's one window.
//
// Two labels and a title label, the send box Text1, the receive box Text2, the button Command1
// and the serial control MSComm1, all children of the window, placed at fixed positions (twips
// at 15 to the pixel) that do not move on resize. Command1's tooltip names the device it opens, the line settings and the encoding. Its four events are the only ways into the
// program's logic, and each runs through the ErrorReport: a refused call ends that handler, is
// reported, and the window carries on.
//
// Naming: the window and its controls keep the names of the form (Form1, Text1, Text2, Command1,
// MSComm1, Form_Load, Command1_Click, Form_Unload, MSComm1_OnComm); every other member is in
// Qt's camelCase.
#pragma once

#include "serial/line_settings.h"
#include "serial/serial_control.h"
#include "window/box_texts.h"
#include "window/error_report.h"

#include <QWidget>

#include <memory>

class MessageBoxes;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ReceiveBox;

class Form1 : public QWidget
{
    Q_OBJECT

public:
    // The window on the machine's own ports.
    explicit Form1(MessageBoxes &boxes, QWidget *parent = nullptr);
    // The window with port numbers and devices from the caller (tests, the benchmark).
    Form1(MessageBoxes &boxes, SerialControl::PortLocator locator,
          SerialControl::DeviceFactory factory, QWidget *parent = nullptr);
    ~Form1() override;

    // Twips to this window's (device-independent) pixels.
    static constexpr int twips(int t) { return t / 15; }

    QLabel *const Label1;
    QLabel *const Label2;
    QLabel *const Label3;
    QPlainTextEdit *const Text1;
    ReceiveBox *const Text2;
    QPushButton *const Command1;
    SerialControl *const MSComm1;

    // The line settings the load writes to MSComm1's Settings; the default
    // (LineSettings::defaultText()) unless set before the window loads.
    void setLineSettings(const QString &settings) { m_lineSettings = settings; }
    // The line's encoding the load writes to MSComm1's Encoding; UTF-8 unless set before the
    // window loads.
    void setLineEncoding(LineEncoding encoding) { m_lineEncoding = encoding; }

    // The window's event handlers.
    void Form_Load();
    void Command1_Click();
    void MSComm1_OnComm();
    void Form_Unload(int &Cancel);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void define();

    MessageBoxes &m_boxes;
    ErrorReport m_report;
    BoxTexts m_texts;
    bool m_loaded = false;
    QString m_lineSettings = LineSettings::defaultText();
    LineEncoding m_lineEncoding = LineEncoding::Utf8;
};
