/*
 * Drives a private Xvfb display for end-to-end tests. start() launches Xvfb with its stderr in a
 * log inside the temporary directory, reads the display number Xvfb picks from its stdout, and
 * puts it in the environment that every helper and shown program gets. It also opens an xcb
 * connection, which only close() uses. Window search, input and the clipboard go through xdotool
 * and xclip child processes, each bounded in time and killed with the test process, and failures
 * leave their reason in m_error. One xclip process stays running as the clipboard owner until
 * setClipboard replaces it, the server is killed or the Desktop is destroyed.
 */
#include "desktop.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace {

// Bounds for a server or helper that hangs, not for how fast one starts: inside the driver rig's
// emulated machine on a busy host, Xvfb has taken more than 30 s to start.
constexpr auto kServerStartLimit = 120s;
// The limit for xdotool search, for xclip to start, and for the whole write-and-confirm loop of
// setClipboard.
constexpr auto kHelperLimit = 60s;

// Only_if_exists is 0, so the atom is created if absent. A failed request gives a null reply and
// XCB_ATOM_NONE; the reply is malloc'ed by xcb, hence free.
xcb_atom_t atom(xcb_connection_t *x, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(x, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// QProcess waits take an int of milliseconds; 120 s becomes 120000.
int ms(std::chrono::milliseconds d)
{
    return int(d.count());
}

} // namespace

// The modifier runs in the child between fork and exec, so PR_SET_PDEATHSIG applies to the helper
// itself: SIGKILL reaches it when its parent dies.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void dieWithParentWithoutCore(QProcess &process)
{
    process.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A core limit of zero, soft and hard, set in the child before exec, so a death by signal
        // writes no core file.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
}

void Desktop::killServer()
{
    // The clipboard owner is dropped before the server; m_x stays open and is disconnected only by
    // the destructor.
    dropClipboard();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

Desktop::Desktop()
{
    // DISPLAY is added by start(). The rest forces X11 and keeps programs off the caller's Wayland
    // session and X authority file, with runtime files in the private directory.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("XAUTHORITY"));
}

Desktop::~Desktop()
{
    // The order is clipboard owner, then the xcb connection, then the server.
    dropClipboard();
    if (m_x)
        xcb_disconnect(m_x);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString Desktop::serverLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("Xvfb.log")));
    // Empty when the log cannot be opened, for example before start() has run.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool Desktop::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // Only stderr goes to the log; stdout stays a pipe for the display number.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("Xvfb.log")));
    dieWithParent(m_server);
    // -displayfd: the server picks the first free display and writes its number to stdout.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(ms(kServerStartLimit))) {
        m_error = QStringLiteral("Xvfb did not start: %1").arg(m_server.errorString());
        return false;
    }
    QByteArray number;
    // One deadline covers the whole read. The number can arrive in pieces: "1" then "2\n"
    // accumulate to "12\n", and the loop stops at the first newline, on expiry or when no more
    // output comes.
    const QDeadlineTimer numbered(kServerStartLimit);
    while (!number.contains('\n') && !numbered.hasExpired()
           && m_server.waitForReadyRead(int(numbered.remainingTime())))
        number += m_server.readAllStandardOutput();
    bool ok = false;
    // toInt only validates; for output "12\n" the display becomes ":12".
    number.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb gave no display number: %1").arg(serverLog());
        return false;
    }
    const QByteArray display = ':' + number.trimmed();
    m_env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // xcb_connect returns a connection in an error state rather than null, which is why the
    // destructor disconnects any non-null m_x.
    m_x = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(m_x)) {
        m_error = QStringLiteral("cannot connect to Xvfb on %1").arg(QString::fromLatin1(display));
        return false;
    }
    return true;
}

// A failure to start, a run past limit, a crash or a non-zero exit all give nullopt, with the
// command line and the reason in m_error.
std::optional<QByteArray> Desktop::run(const QString &program, const QStringList &arguments,
                                       std::chrono::milliseconds limit)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    dieWithParent(p);
    p.start(program, arguments);
    if (!p.waitForFinished(ms(limit))) {
        m_error = QStringLiteral("%1 %2: %3")
                      .arg(program, arguments.join(QLatin1Char(' ')),
                           p.state() == QProcess::NotRunning ? p.errorString()
                                                             : QStringLiteral("timed out"));
        // Killed and reaped before p goes out of scope.
        p.kill();
        p.waitForFinished(5000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3")
                      .arg(program, arguments.join(QLatin1Char(' ')),
                           QString::fromLocal8Bit(p.readAllStandardError()));
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

QStringList Desktop::windows(qint64 pid, const QString &title)
{
    // xdotool search exits 1 when nothing matches: that is an empty list, not a failure.
    QProcess p;
    p.setProcessEnvironment(m_env);
    dieWithParent(p);
    // xdotool takes --name as a regular expression, so ^ and $ anchor the whole title: "Edit" does
    // not match "Edit 2".
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
             QLatin1Char('^') + title + QLatin1Char('$')});
    if (!p.waitForFinished(ms(kHelperLimit))) {
        p.kill();
        p.waitForFinished(5000);
        m_error = QStringLiteral("xdotool search timed out");
        return {};
    }
    // The exit code is not checked. xdotool prints one decimal id per line; "123\n456\n" splits
    // into two ids, SkipEmptyParts dropping the empty piece after the last newline.
    return QString::fromLatin1(p.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool Desktop::focus(const QString &window)
{
    // --sync makes xdotool wait until the focus has moved before it exits.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
        .has_value();
}

bool Desktop::click(const QString &window, QPoint at)
{
    // mousemove --window takes coordinates from the window's origin; click 1 then presses the left
    // button there, in the same xdotool run.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QStringLiteral("1")})
        .has_value();
}

bool Desktop::type(const QString &text)
{
    // "--" ends the options, so text starting with a dash is typed rather than parsed.
    return run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--"), text})
        .has_value();
}

bool Desktop::keys(const QStringList &keys)
{
    // Each entry is one key name or chord in xdotool's syntax.
    return run(QStringLiteral("xdotool"),
               QStringList{QStringLiteral("key"), QStringLiteral("--")} + keys)
        .has_value();
}

bool Desktop::close(const QString &window)
{
    bool ok = false;
    // Ids from windows() are decimal. A non-number, or a call before start() connected, is
    // refused.
    const xcb_window_t id = window.toUInt(&ok);
    if (!ok || !m_x) {
        m_error = QStringLiteral("no window %1").arg(window);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes data32 the payload, as WM_PROTOCOLS messages use.
    event.format = 32;
    event.window = id;
    event.type = atom(m_x, "WM_PROTOCOLS");
    event.data.data32[0] = atom(m_x, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the event goes to the client that created the window. Nothing waits
    // for the window to react.
    xcb_send_event(m_x, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // xcb_flush returns a positive value on success and 0 on error.
    return xcb_flush(m_x) > 0;
}

bool Desktop::setClipboard(const QByteArray &text)
{
    // xclip holds the selection in the foreground until another owner takes it.
    dropClipboard();
    m_clipboardOwner.setProcessEnvironment(m_env);
    // The owner lives long and nothing reads its pipes.
    m_clipboardOwner.setStandardOutputFile(QProcess::nullDevice());
    m_clipboardOwner.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(m_clipboardOwner);
    m_clipboardOwner.start(QStringLiteral("xclip"),
                           {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                            QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-t"),
                            QStringLiteral("UTF8_STRING")});
    if (!m_clipboardOwner.waitForStarted(ms(kHelperLimit))) {
        m_error = QStringLiteral("xclip did not start: %1").arg(m_clipboardOwner.errorString());
        return false;
    }
    QDeadlineTimer deadline(kHelperLimit);
    m_clipboardOwner.write(text);
    // Each wait may see only a part of a long text go.
    while (m_clipboardOwner.bytesToWrite() > 0 && !deadline.hasExpired()
           && m_clipboardOwner.waitForBytesWritten(int(deadline.remainingTime())))
        ;
    // xclip reads until end of input, so closing stdin completes the text.
    m_clipboardOwner.closeWriteChannel();
    // The same deadline as the write, polled every 20 ms. A nullopt read compares unequal to text,
    // so polling simply goes on.
    while (!deadline.hasExpired()) {
        if (clipboard() == text)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    m_error = QStringLiteral("xclip did not take the clipboard");
    return false;
}

void Desktop::dropClipboard()
{
    // Once the owner dies, the clipboard on this display has no owner.
    if (m_clipboardOwner.state() != QProcess::NotRunning) {
        m_clipboardOwner.kill();
        m_clipboardOwner.waitForFinished(5000);
    }
}

std::optional<QByteArray> Desktop::clipboard()
{
    // Given 60 s instead of run's 20 s default.
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                QStringLiteral("-t"), QStringLiteral("UTF8_STRING")},
               60s);
}
