// CommError: the one error type of the serial link.
//
// Every refused call of the serial control throws a CommError, and a hang-up found while
// watching the line is reported as one. It carries a fixed number (its Code) and a Japanese
// description that names the device, the reason and, where there is one, what to do about it.
// Descriptions are composed only in comm_error.cpp (what no platform decides) and in the
// platform's file (comm_error_linux.cpp, comm_error_win.cpp), where the system's error numbers
// (errno, GetLastError()) become CommErrors in exactly one place, fromSystemError(), with the
// system's remedies: the device layer says only what it was doing (a Step).
#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <string>

struct DeviceHolder; // device_facts.h

class CommError : public std::exception
{
public:
    enum Code : int {
        NoSuchPort = 101,       // no device stands behind the port number
        DeviceMissing = 102,    // the device node is gone or does not answer
        PortBusy = 103,         // another program holds the port
        PermissionDenied = 104, // no right to open the device
        SettingsNotTaken = 105, // the device did not take the line settings
        InvalidSettings = 106,  // the Settings string is malformed or unsupported
        HungUp = 107,      // the line went away, while open or as it opened (adapter pulled out)
        PortNotOpen = 108, // the call needs an open port
        PortAlreadyOpen = 109,   // the call needs a closed port
        InvalidPortNumber = 110, // CommPort out of range
        NotSerialDevice = 111,   // the node is not a terminal device
        Unwritable = 112,        // the text holds a character the line's encoding cannot write
        IoFailure = 199,         // any other system error
    };

    // What the device layer was doing when the system refused.
    enum class Step {
        Open,          // opening the node
        Lock,          // taking the port for this program alone
        ReadSettings,  // reading the device's own settings
        ApplySettings, // setting the line up
        ModemLines,    // raising or dropping modem control lines
        Transfer,      // reading or writing the open line
    };

    CommError(Code code, QString description);

    // Maps a system error number met at `step` on `device` to a CommError. A refused open names
    // the device's group and the remedy (permission), or the programs holding it (busy).
    static CommError fromSystemError(int err, Step step, const QString &device);
    // Whether a read or write that failed with `err` means the line has gone (hang-up).
    static bool meansHangUp(int err);

    // The refusal of a port that the given other programs hold, found before the system refused
    // anything (a program with the device open but no lock, a live lock file): the same refusal as
    // a busy port's (PortBusy), naming each program and its process id, and what to do. Only where
    // the platform looks for holders itself (Linux, comm_error_linux.cpp).
    static CommError portHeld(const QString &device, const QList<DeviceHolder> &holders);

    // Refusals that have no system error number of their own. noSuchPort() says only that the port is not
    // there: what the user can do about it is the program's to add (link_control.h).
    static CommError noSuchPort(int port);
    // `mode` is the node's st_mode: a directory, a regular file, a FIFO, ... or a character
    // device that is no terminal.
    static CommError notTerminal(const QString &device, unsigned mode);
    // `rateAsked` and `rateGot` (the rate the driver reported back; 0 when unknown): when they
    // differ, the message is about the rate, which the driver cannot make.
    // `character` (a lone surrogate is itself), the `position`th character of the text, has no
    // code in the encoding `encoding` (its name): nothing was sent.
    static CommError unwritable(const QString &encoding, char32_t character, qsizetype position);
    static CommError settingsNotTaken(const QString &device, const QString &settings,
                                      int rateAsked = 0, unsigned rateGot = 0);

    Code code() const noexcept { return m_code; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QString m_description;
    std::string m_what;
};
