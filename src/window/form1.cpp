/*
 * Lays out the window's fixed controls at twip positions, connects the button and the serial
 * control's events to their handlers, and loads the window on its first show. Each handler runs
 * inside ErrorReport::run(), so a CommError or other std::exception ends that handler and is shown
 * in a box. Failed errors go straight to ErrorReport::show(). The send and receive boxes reach the
 * link only through m_texts.
 */
#include "window/form1.h"

#include "link/comm_event_handler.h"
#include "link/link_control.h"
#include "window/app_icon.h"
#include "window/device_tip.h"
#include "window/send_box.h"
#include "textview/receive_box.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

QPlainTextEdit *makeTextBox(QWidget *parent)
{
    // Turns the scroll bars off, wraps lines at the box's width, and makes Tab move the focus
    // instead of entering a tab.
    auto *box = new SendBox(parent);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setTabChangesFocus(true);
    return box;
}

// Screen readers meet the window as a frame (a plain widget's role would make it a filler).
QAccessibleInterface *frameFactory(const QString &className, QObject *object)
{
    return className == QLatin1String("Form1")
        ? new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window)
        : nullptr;
}

} // namespace

Form1::Form1(MessageBoxes &boxes, QWidget *parent) : Form1(boxes, {}, {}, parent) {}

Form1::Form1(MessageBoxes &boxes, SerialControl::PortLocator locator,
             SerialControl::DeviceFactory factory, QWidget *parent)
    : QWidget(parent),
      Label1(new QLabel(this)),
      Label2(new QLabel(this)),
      Label3(new QLabel(this)),
      Text1(makeTextBox(this)),
      Text2(new ReceiveBox(this)),
      Command1(new QPushButton(this)),
      MSComm1(locator && factory ? new SerialControl(std::move(locator), std::move(factory), this)
                                 : new SerialControl(this)),
      m_boxes(boxes),
      m_report(boxes),
      m_texts(Text1, Text2)
{
    // A function-local static, so the factory is installed only once however many windows are
    // built.
    static const bool announcedAsFrame = (QAccessible::installFactory(frameFactory), true);
    Q_UNUSED(announcedAsFrame);
    define();
    // Before the window has loaded, the tip shows m_lineSettings and m_lineEncoding; afterwards it
    // shows the serial control's own settings and encoding.
    new DeviceTip(
        Command1, [this] { return MSComm1->portDevice(); }, QStringLiteral("/sys"),
        [this] {
            return (m_loaded ? MSComm1->Settings() : m_lineSettings)
                + QStringLiteral("\n文字コード: ")
                + lineencoding::nameOf(m_loaded ? MSComm1->Encoding() : m_lineEncoding);
        });
    connect(Command1, &QPushButton::clicked, this,
            [this] { m_report.run([this] { Command1_Click(); }); });
    connect(MSComm1, &SerialControl::OnComm, this,
            [this] { m_report.run([this] { MSComm1_OnComm(); }); });
    connect(MSComm1, &SerialControl::Failed, this,
            [this](const CommError &error) { m_report.show(error); });
}

Form1::~Form1() = default;

// The window as it is defined, before it loads: every control's text is its own name.
void Form1::define()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(quilletIcon());
    resize(twips(4680), twips(4470));
    // The controls have fixed sizes: keep the default face at the size they were laid out for,
    // whatever size the desktop's default is.
    QFont font = this->font();
    font.setPointSize(9);
    setFont(font);

    // Each control's left, top, width and height, in twips.
    const struct
    {
        QWidget *widget;
        const char *name;
        int left, top, width, height;
    } controls[] = {
        {Label3, "Label3", 480, 120, 3015, 495}, {Label1, "Label1", 480, 960, 1335, 255},
        {Text1, "Text1", 480, 1320, 3735, 855},  {Label2, "Label2", 480, 2280, 1455, 255},
        {Text2, "Text2", 480, 2640, 3735, 855},  {Command1, "Command1", 2280, 3840, 2055, 375},
    };
    for (const auto &c : controls) {
        c.widget->setObjectName(QLatin1String(c.name));
        c.widget->setGeometry(twips(c.left), twips(c.top), twips(c.width), twips(c.height));
    }
    MSComm1->setObjectName(QStringLiteral("MSComm1"));

    Label1->setText(QStringLiteral("Label1"));
    Label2->setText(QStringLiteral("Label2"));
    Label3->setText(QStringLiteral("Label3"));
    Text1->setPlainText(QStringLiteral("Text1"));
    Text2->setPlainText(QStringLiteral("Text2"));
    Command1->setText(QStringLiteral("Command1"));

    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    Command1->setAutoDefault(false);
    Command1->setDefault(false);

    // Tab goes from the send box to the receive box, then to the button.
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command1);
}

void Form1::Form_Load()
{
    // Empties both boxes; setReceiveText() also starts the received text's display afresh.
    Text1->setPlainText(QString());
    m_texts.setReceiveText(QString());
    Label1->setText(QStringLiteral("送信文字"));
    Label2->setText(QStringLiteral("受信文字"));
    Label3->setText(QStringLiteral("簡易通信テストプログラム MSComm"));
    Command1->setText(QStringLiteral("通信テスト開始"));
    LinkControl::configure(*MSComm1, m_lineSettings, m_lineEncoding);
}

void Form1::Command1_Click()
{
    LinkControl::send(*MSComm1, m_texts);
}

void Form1::MSComm1_OnComm()
{
    handleCommEvent(*MSComm1, m_texts, m_boxes);
}

void Form1::Form_Unload(int &Cancel)
{
    Q_UNUSED(Cancel); // never set: the window always closes
    LinkControl::close(*MSComm1);
}

void Form1::showEvent(QShowEvent *event)
{
    // m_loaded is set before Form_Load() runs, so a load that fails is not tried again on the next
    // show. The focus still goes to the send box.
    if (!m_loaded) {
        m_loaded = true;
        m_report.run([this] { Form_Load(); });
        Text1->setFocus();
    }
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Any error while the port closes is shown through m_report, and the close goes ahead
    // regardless.
    int cancel = 0;
    m_report.run([&] { Form_Unload(cancel); });
    event->accept();
}
