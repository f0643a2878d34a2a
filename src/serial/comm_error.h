// CommError: the one error type of the serial link.
//
// Every refused call of the serial control throws a CommError, and a hang-up found while
// watching the line is reported as one. It carries a fixed number (its Code) and a Japanese
// description that names the device and the system's reason. errno values are turned into
// CommErrors in exactly one place, fromErrno().
#pragma once

#include <QString>

#include <exception>
#include <string>

class CommError : public std::exception
{
public:
    enum Code : int {
        NoSuchPort = 101,        // no device stands behind the port number
        DeviceMissing = 102,     // the device node is gone or does not answer
        PortBusy = 103,          // another program holds the port
        PermissionDenied = 104,  // no right to open the device
        SettingsNotTaken = 105,  // the device did not take the line settings
        InvalidSettings = 106,   // the Settings string is malformed or unsupported
        HungUp = 107,            // the line went away while open (adapter pulled out)
        PortNotOpen = 108,       // the call needs an open port
        PortAlreadyOpen = 109,   // the call needs a closed port
        InvalidPortNumber = 110, // CommPort out of range
        NotSerialDevice = 111,   // the node is not a terminal device
        IoFailure = 199,         // any other system error
    };

    CommError(Code code, QString description);

    // Maps a system error number to a CommError. `device` is the path involved and `action`
    // says what was being done ("開く", "書き込む", ...).
    static CommError fromErrno(int err, const QString &device, const QString &action);

    Code code() const noexcept { return m_code; }
    int number() const noexcept { return int(m_code); }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QString m_description;
    std::string m_what;
};
