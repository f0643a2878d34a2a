// Desktop: a private X display (Xvfb) on which the real window is driven as a person would.
//
// start() runs Xvfb on a free display number and connects to it. Input goes through xdotool,
// which uses the XTEST extension, so the program sees the same events a keyboard and a mouse
// make; the clipboard is read and set through xclip; close() asks a window to close the way a
// window manager's close button does (WM_DELETE_WINDOW), there being no window manager here.
// The X server and every helper started here die with the test process at the latest. Every
// call is bounded in time: a helper that fails or does not finish in time makes the call return
// false or nothing, with the reason in lastError().
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

struct xcb_connection_t;

class Desktop
{
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    bool start();
    // The environment for a program shown on this display (an X11 program, whatever the
    // caller's environment says).
    QProcessEnvironment environment() const { return m_env; }
    QString lastError() const { return m_error; }
    QString serverLog() const;

    // Visible top-level windows of process `pid` whose title is exactly `title`.
    QStringList windows(qint64 pid, const QString &title);
    bool focus(const QString &window);
    // A left click at `at`, in the window's own coordinates.
    bool click(const QString &window, QPoint at);
    bool type(const QString &text);
    bool keys(const QStringList &keys);
    bool close(const QString &window);

    // Ends the X server at once, as a crash or the end of a session does.
    void killServer();

    bool setClipboard(const QByteArray &text);
    std::optional<QByteArray> clipboard();

private:
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

    QTemporaryDir m_dir;
    void dropClipboard();

    QProcess m_server;
    QProcess m_clipboardOwner;
    QProcessEnvironment m_env;
    xcb_connection_t *m_x = nullptr;
    QString m_error;
};

// Makes a child started by QProcess die when the test process dies.
void dieWithParent(QProcess &process);
// The same, and the child dumps no core when it dies of a signal.
void dieWithParentWithoutCore(QProcess &process);
