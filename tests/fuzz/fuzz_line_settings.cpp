// The settings string ("9600,n,8,1"), as --settings or the setting brings it: any text is taken
// or refused with the reason, never anything else.
//
// The input is the text as UTF-8 (ill-formed bytes become U+FFFD, as the command line's would).
// Checked: taken settings lie in the ranges the rule names and read back from their own string
// to the same; a refusal is a CommError(InvalidSettings) with a reason; SettingsChoice takes and
// refuses exactly the same texts.
#include "fuzz_support.h"

#include "link/settings_choice.h"
#include "serial/comm_error.h"
#include "serial/line_settings.h"

#include <QSettings>
#include <QString>

#include <optional>

namespace {

// A settings file that does not exist: no setting is read from it.
const QSettings &noSettings()
{
    static const QSettings settings(QStringLiteral("/nonexistent/quillet-fuzz.conf"),
                                    QSettings::IniFormat);
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto fail = [&](const char *why) { fuzzFail(why, data, size); };

    std::optional<LineSettings> taken;
    try {
        taken = LineSettings::parse(text);
    } catch (const CommError &e) {
        if (e.code() != CommError::InvalidSettings || e.description().isEmpty())
            fail("a refusal other than InvalidSettings with a reason");
    } catch (...) {
        fail("parse threw something other than a CommError");
    }
    if (taken) {
        if (taken->baud < 1 || taken->baud > LineSettings::MaxBaud || taken->dataBits < 5
            || taken->dataBits > 8 || (taken->stopBits != 1 && taken->stopBits != 2))
            fail("settings out of range were taken");
        if (text.count(QLatin1Char(',')) != 3)
            fail("settings without exactly four fields were taken");
        try {
            if (LineSettings::parse(taken->toString()) != *taken)
                fail("taken settings do not read back from their own string");
        } catch (...) {
            fail("taken settings' own string is refused");
        }
        if (taken->bitsPerCharacter() < 7 || taken->bitsPerCharacter() > 12)
            fail("a character of impossible length");
    }

    const SettingsChoice choice
        = SettingsChoice::decide(text.isNull() ? QLatin1String("") : text, noSettings());
    if (choice.source != SettingsChoice::Source::CommandLine)
        fail("SettingsChoice did not take the command line's text");
    if (choice.error.isEmpty() != taken.has_value() || (taken && choice.text != text)
        || (!taken && !choice.text.isEmpty()))
        fail("SettingsChoice and LineSettings::parse disagree");
    return 0;
}
