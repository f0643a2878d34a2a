// The command line, any arguments: an action or a refusal with the reason, never anything else;
// and what it names goes on to the port and settings choices as given.
//
// The input is the arguments (after the program's name), separated by NUL bytes, read as main()
// reads them (QString::fromLocal8Bit). Checked: a refusal has a reason and nothing else has one;
// a taken --port is not empty and becomes port 1; taken --settings are not blank and are what
// SettingsChoice checks; the choices take them over any settings file.
#include "fuzz_support.h"

#include "app/command_line.h"
#include "link/port_choice.h"
#include "link/settings_choice.h"

#include <QSettings>
#include <QString>
#include <QStringList>

namespace {

const QSettings &noSettings()
{
    static const QSettings settings(QStringLiteral("/nonexistent/quillet-fuzz.conf"),
                                    QSettings::IniFormat);
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto fail = [&](const char *why) { fuzzFail(why, data, size); };
    QStringList arguments;
    if (size > 0) {
        const auto *text = reinterpret_cast<const char *>(data);
        std::size_t start = 0;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == 0) {
                arguments << QString::fromLocal8Bit(text + start, qsizetype(i - start));
                start = i + 1;
            }
        }
    }

    const CommandLine line = CommandLine::parse(arguments);
    if ((line.action == CommandLine::Action::Refused) == line.error.isEmpty())
        fail("a refusal without a reason, or a reason without a refusal");
    if (line.action != CommandLine::Action::Run && line.action != CommandLine::Action::ListPorts)
        return 0;
    if (!line.port.isEmpty() && !arguments.join(QChar(0)).contains(line.port))
        fail("a port that is not in the arguments");
    if (!line.settings.isNull() && line.settings.trimmed().isEmpty())
        fail("blank settings were taken");

    const PortChoice port = PortChoice::decide(line.port, noSettings());
    if ((port.source == PortChoice::Source::CommandLine) != !line.port.isEmpty()
        || (!line.port.isEmpty() && port.pathOf(1) != line.port))
        fail("port 1 is not the --port given");
    const SettingsChoice settings = SettingsChoice::decide(line.settings, noSettings());
    if ((settings.source == SettingsChoice::Source::CommandLine) == line.settings.isNull())
        fail("the settings chosen are not the --settings given");
    if (settings.error.isEmpty() && settings.source == SettingsChoice::Source::CommandLine
        && settings.text != line.settings)
        fail("taken --settings changed on the way");
    return 0;
}
