// Win32Device: a serial line opened through the plain Win32 communications functions.
//
// open() takes "COM7" or "\\.\COM12" (a bare COMn gets the \\.\ prefix, so that COM10 and up
// open too) and opens it for overlapped I/O without sharing, so a port another program holds is
// refused (ERROR_ACCESS_DENIED). It saves the port's DCB, sets the line settings with DTR on, RTS
// off and no flow control (win32_settings.h), reads the DCB back and refuses the open if the
// driver did not keep them, makes reads return at once with what the driver holds, and asks for
// receive, error and break events. On any refusal it throws CommError with the port closed.
//
// What it reads comes out in the form the receive pipeline takes from a termios line with error
// marking: every 0xFF byte doubled, so a data byte can never be taken for a mark. Line errors
// come from ClearCommError and reach the pipeline as counters(): each flag it reports (break,
// framing, parity, overrun, receive overflow) adds one to its counter.
//
// watch() gives a DeviceWatch whose QWinEventNotifiers wait on the events of the overlapped
// WaitCommEvent and WriteFile, on the thread that calls it; nothing polls. readable() comes when
// bytes or errors wait, and once when the line is lost (an adapter pulled out): the next read()
// then reports HungUp (or Failed) with the system's error. A wait that ends with
// ERROR_OPERATION_ABORTED (Wine ends one every few milliseconds on a pseudo-terminal) is simply
// begun again, unless ClearCommError shows the port gone. write() hands up to WriteChunk bytes to
// one overlapped write and reports them taken; it answers WouldBlock while that write is under
// way, and writable() comes when it has finished. A write that fails later loses the line as a
// pulled adapter does.
//
// close() sends what was left within the time the line needs plus a margin (3 s at most),
// discards the rest, drops DTR, restores the saved DCB, cancels what is pending and closes the
// handle; it never throws. Windows only.
#pragma once

#include "serial/serial_device.h"
#include "serial/win32_comm.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>

class Win32Watch;

class Win32Device final : public SerialDevice
{
public:
    static constexpr DWORD WriteChunk = 4096;
    static constexpr char ParityErrorChar = '?';

    explicit Win32Device(std::unique_ptr<Win32Comm> api = std::make_unique<Kernel32Comm>());
    ~Win32Device() override;
    Win32Device(const Win32Device &) = delete;
    Win32Device &operator=(const Win32Device &) = delete;

    void open(const QString &path, const LineSettings &settings) override;
    void apply(const LineSettings &settings) override;
    void close(const QByteArray &unsent) override;

    QString path() const override { return m_path; }
    DeviceWatch *watch(QObject *parent) override;

    IoResult read(char *buffer, qsizetype size) override;
    IoResult write(const char *data, qsizetype size) override;
    std::optional<ErrorCounters> counters() override;

    // The name CreateFileW is given for `path`: "\\.\COMn" for a bare COMn, else `path` itself.
    static QString nativeName(const QString &path);

private:
    friend class Win32Watch;

    void configure(const LineSettings &settings);
    // Begins the next WaitCommEvent; false when the line is lost.
    bool armWait();
    // The wait's event fired: takes the errors and re-arms. True when the reader has work.
    bool waitFinished();
    // The write's event fired: true when the write is done and more may go.
    bool writeFinished();
    // Starts an overlapped write of m_writing from m_writeOffset; false when it failed at once.
    bool startWrite();
    // Takes ClearCommError's flags into the counters; false if the call failed.
    bool takeErrors(DWORD *queued = nullptr);
    void lose(DWORD error);
    bool hasWork() const;
    void finishPending(OVERLAPPED &ov);
    void release();

    std::unique_ptr<Win32Comm> m_api;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    QString m_path;
    DCB m_saved{};
    LineSettings m_settings;

    OVERLAPPED m_waitOv{};
    DWORD m_waitMask = 0;
    bool m_waitPending = false;

    OVERLAPPED m_writeOv{};
    QByteArray m_writing; // the bytes of the write under way
    qsizetype m_writeOffset = 0;
    bool m_writePending = false;

    OVERLAPPED m_readOv{};
    QByteArray m_held; // read and doubled, not handed out yet
    bool m_inputWaits = false;

    ErrorCounters m_counters;
    DWORD m_lost = 0; // the error that ended the line; 0 while it lives
    bool m_lossReported = false;
    QPointer<Win32Watch> m_watch;
};
