// The user's settings file, any bytes, read as the program reads it (QSettings in the platform's
// format, which on Linux is the INI form): port 1 and the line settings are chosen from it or
// refused, never anything else.
//
// The input is the file. Checked: a port taken from the file is the setting, trimmed and not
// empty; line settings taken from it parse, refused ones carry the reason and no text; without a
// setting the defaults hold.
#include "fuzz_support.h"

#include "link/port_choice.h"
#include "link/settings_choice.h"
#include "serial/line_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace {

// In memory where the system offers it: truncating a file on disk can take milliseconds.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/quillet-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/quillet-fuzz-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto fail = [&](const char *why) { fuzzFail(why, data, size); };
    if (!scratch().isValid())
        fail("no scratch folder");
    // One file, each time with another modification time: QSettings keeps the files it has read
    // and reads one again only when its size or time changed.
    static qint64 writes = 0;
    const QString path = scratch().filePath(QStringLiteral("quillet.conf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)
            || !file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++writes),
                                 QFileDevice::FileModificationTime))
            fail("cannot write the settings file");
    }
    {
        const QSettings settings(path, QSettings::NativeFormat);

        const PortChoice port = PortChoice::decide(QString(), settings);
        if (port.source == PortChoice::Source::Setting) {
            if (port.device.isEmpty() || port.device != port.device.trimmed())
                fail("a port taken from the file is empty or not trimmed");
            if (port.pathOf(1, scratch().path(), scratch().path()) != port.device)
                fail("port 1 is not the device the file names");
        } else if (port.source != PortChoice::Source::Numbering || !port.device.isEmpty()) {
            fail("a port from nowhere");
        }
        if (!port.pathOf(2, scratch().path(), scratch().path()).isEmpty())
            fail("port 2 found in an empty numbering");

        const SettingsChoice line = SettingsChoice::decide(QString(), settings);
        switch (line.source) {
        case SettingsChoice::Source::Default:
            if (line.text != LineSettings::defaultText() || !line.error.isEmpty())
                fail("the default settings changed");
            break;
        case SettingsChoice::Source::Setting:
            if (line.error.isEmpty()) {
                try {
                    LineSettings::parse(line.text);
                } catch (...) {
                    fail("settings from the file were taken but do not parse");
                }
            } else if (!line.text.isEmpty()) {
                fail("refused settings kept their text");
            }
            break;
        case SettingsChoice::Source::CommandLine:
            fail("settings from a command line that was not given");
        }
    }
    return 0;
}
