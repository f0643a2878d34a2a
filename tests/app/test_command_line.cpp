// The command line: the options table, and the real executable answering without a window, with
// its settings in a temporary place instead of the user's.
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Registers CommandLine::Action as a metatype so that it can be a QTest data column: addColumn<A>
// in parse_data and QFETCH in parse both need this.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs each _data slot first and then the matching test slot once per row, with QFETCH
    // reading that row's columns.
    void parse_data();
    void parse();
    void executable_data();
    void executable();
    void helpNamesTheEncoding();
};

// Each row gives an argument list and the expected action, port and a fragment of the refusal
// reason. Rows that parse cleanly expect an empty error.
void TestCommandLine::parse_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<A>("action");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error"); // a part of the reason, with Refused

    // No arguments at all gives Run with no port and no error, the baseline the other rows vary.
    QTest::newRow("nothing") << QStringList{} << A::Run << ""
                             << "";
    QTest::newRow("--port DEVICE")
        << QStringList{"--port", "/dev/ttyUSB0"} << A::Run << "/dev/ttyUSB0"
        << "";
    QTest::newRow("--port=DEVICE")
        << QStringList{"--port=/dev/serial/by-id/usb-x"} << A::Run << "/dev/serial/by-id/usb-x"
        << "";
    // A single leading dash is taken like two, so -port still names the device.
    QTest::newRow("one dash") << QStringList{"-port", "/dev/ttyACM0"} << A::Run << "/dev/ttyACM0"
                              << "";
    QTest::newRow("--list-ports") << QStringList{"--list-ports"} << A::ListPorts << ""
                                  << "";
    // Listing ports keeps the port that was named, so the listing can show it.
    QTest::newRow("--list-ports with --port")
        << QStringList{"--list-ports", "--port", "/dev/ttyS1"} << A::ListPorts << "/dev/ttyS1"
        << "";
    QTest::newRow("--help") << QStringList{"--help"} << A::Help << ""
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << A::Help << ""
                        << "";
    // Help wins over --list-ports before it and --version after it, so neither the order nor the
    // other actions matter.
    QTest::newRow("--help wins") << QStringList{"--list-ports", "--help", "--version"} << A::Help
                                 << ""
                                 << "";
    QTest::newRow("--version") << QStringList{"--version"} << A::Version << ""
                               << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << A::Refused << ""
                                    << "Unknown option 'bogus'";
    // parse sees the raw list, so a Qt platform option such as -platform is refused like any
    // unknown option. The executable test sets QT_QPA_PLATFORM in the environment instead.
    QTest::newRow("Qt's own option") << QStringList{"-platform", "offscreen"} << A::Refused << ""
                                     << "Unknown option 'platform'";
    // A refusal outranks Help: an unknown option beside --help still gives Refused. Only "bogus"
    // is checked as the fragment.
    QTest::newRow("unknown beside help") << QStringList{"--help", "--bogus"} << A::Refused << ""
                                         << "bogus";
    QTest::newRow("missing DEVICE") << QStringList{"--port"} << A::Refused << ""
                                    << "Missing value after '--port'";
    // An empty value after '=' is refused with its own reason, distinct from the missing value in
    // the row above.
    QTest::newRow("empty DEVICE") << QStringList{"--port="} << A::Refused << ""
                                  << "needs a device path";
    // A second --port is refused rather than replacing the first.
    QTest::newRow("two ports") << QStringList{"--port", "/dev/a", "--port", "/dev/b"} << A::Refused
                               << ""
                               << "more than once";
    // --settings leaves the port column empty; it only has to be accepted here.
    QTest::newRow("--settings") << QStringList{"--settings", "115200,n,8,1"} << A::Run << ""
                                << "";
    QTest::newRow("empty SETTINGS") << QStringList{"--settings="} << A::Refused << ""
                                    << "needs line settings";
    QTest::newRow("blank SETTINGS") << QStringList{"--settings", " "} << A::Refused << ""
                                    << "needs line settings";
    // The repeat is caught across both spellings, the separate value and the '=' form.
    QTest::newRow("two settings") << QStringList{"--settings", "9600,n,8,1", "--settings=300,n,8,1"}
                                  << A::Refused << ""
                                  << "more than once";
    QTest::newRow("--encoding") << QStringList{"--encoding", "sjis"} << A::Run << ""
                                << "";
    // The reason for an empty name lists the names that are accepted; only its first two are
    // matched here.
    QTest::newRow("empty NAME") << QStringList{"--encoding="} << A::Refused << ""
                                << "needs a name: utf-8, shift_jis";
    QTest::newRow("two encodings")
        << QStringList{"--encoding", "jis", "--encoding=jis"} << A::Refused << ""
        << "more than once";
    // A bare argument is refused. Because this list has no program name in front, it also shows
    // that parse treats the first element as an argument.
    QTest::newRow("stray argument") << QStringList{"/dev/ttyUSB0"} << A::Refused << ""
                                    << "Unexpected argument '/dev/ttyUSB0'";
}

// Calls CommandLine::parse on the row's list directly, with no program name first, and compares
// the action, the port and the error.
void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, port);
    QFETCH(QString, error);
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.port, port);
    // An empty fragment is contained in any string, so the second half is needed. It makes rows
    // expecting success require an empty error, and refused rows require a non-empty one. On
    // failure the actual error is printed.
    QVERIFY2(line.error.contains(error) && line.error.isEmpty() == error.isEmpty(),
             qPrintable(line.error));
}

// Each row runs the built program as a child process, with the row's settings file placed in a
// temporary configuration folder.
void TestCommandLine::executable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("setting"); // the settings file's text; empty: no file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");         // the start of stdout
    QTest::addColumn<QByteArray>("err");         // a part of stderr; empty: stderr stays empty
    QTest::addColumn<bool>("namesSettingsFile"); // stdout names the settings file in use

    // --help exits 0 with nothing on stderr, and its output must contain the full path of the
    // settings file.
    QTest::newRow("--help names the settings file")
        << QStringList{"--help"} << QByteArray() << 0 << QByteArray("Usage: quillet")
        << QByteArray() << true;
    // Only the start of the version line is fixed, so the check does not tie the test to one
    // release.
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray() << 0
                               << QByteArray("quillet 0.") << QByteArray() << false;
    // Refusals exit with status 2, print nothing on stdout, and point to --help.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QByteArray() << 2 << QByteArray()
        << QByteArray("quillet: Unknown option 'bogus'.\nTry 'quillet --help'") << false;
    QTest::newRow("missing DEVICE") << QStringList{"--port"} << QByteArray() << 2 << QByteArray()
                                    << QByteArray("Missing value after '--port'") << false;
    // The device need not exist: listing only reports port 1 and where each value came from, with
    // the defaults for settings and encoding.
    QTest::newRow("--list-ports, --port")
        << QStringList{"--list-ports", "--port", "/dev/quillet-test"} << QByteArray() << 0
        << QByteArray(
               "# port 1: /dev/quillet-test (named with --port); settings 9600,n,8,1 (the default); encoding utf-8 (the default)\n")
        << QByteArray() << false;
    // Without --port, the port comes from the file's "port" entry, and the line names the file;
    // namesSettingsFile checks the full path.
    QTest::newRow("--list-ports, setting")
        << QStringList{"--list-ports"} << QByteArray("port=/dev/quillet-setting\n") << 0
        << QByteArray("# port 1: /dev/quillet-setting (the setting \"port\" in ") << QByteArray()
        << true;
    // --port overrides the file's entry even though the file names another device.
    QTest::newRow("command line wins over setting")
        << QStringList{"--port", "/dev/quillet-test", "--list-ports"}
        << QByteArray("port=/dev/quillet-setting\n") << 0
        << QByteArray("# port 1: /dev/quillet-test (named with --port") << QByteArray() << false;
    // Line settings: the option and the entry in the settings file, read by the rule of the
    // control's Settings property; a refusal ends the program before any window, with status 2.
    const QByteArray defaults
        = "; settings 9600,n,8,1 (the default); encoding utf-8 (the default)\n";
    QTest::newRow("no settings: the default")
        << QStringList{"--list-ports", "--port", "/dev/q"} << QByteArray() << 0
        << QByteArray("# port 1: /dev/q (named with --port)") + defaults << QByteArray() << false;
    // An empty entry in the file falls back to the default, whereas an empty --settings= on the
    // command line is refused.
    QTest::newRow("empty settings entry: the default")
        << QStringList{"--list-ports", "--port", "/dev/q"} << QByteArray("settings=\n") << 0
        << QByteArray("# port 1: /dev/q (named with --port)") + defaults << QByteArray() << false;
    // Builds the whole expected listing line for a --settings value that is accepted and shown as
    // given.
    const auto named = [](const char *settings) {
        return QByteArray("# port 1: /dev/q (named with --port); settings ") + settings
            + " (named with --settings); encoding utf-8 (the default)\n";
    };
    // The accepted values span baud rates from 1 to 20000000, including the nonstandard 9601. They
    // cover parities n, e, o, m and s, data bits 5 to 8, and stop bits 1 and 2.
    for (const char *accepted : {"115200,n,8,1", "250000,n,8,1", "31250,e,7,2", "1000000,o,5,1",
                                 "20000000,m,6,2", "9601,s,8,1", "1,n,8,1"})
        QTest::newRow(qPrintable(QStringLiteral("--settings %1").arg(QLatin1String(accepted))))
            << QStringList{"--list-ports", "--port", "/dev/q", "--settings", accepted}
            << QByteArray() << 0 << named(accepted) << QByteArray() << false;
    // Refused values: a baud rate of zero, one past 20000000, negative, fractional or not a
    // number; parity x; 9 data bits; 1.5 stop bits; only three fields; and spaces instead of
    // commas.
    const struct
    {
        const char *settings;
        const char *reason;
    } refused[] = {
        {"0,n,8,1", "ボーレート"},       {"20000001,n,8,1", "ボーレート"},
        {"-9600,n,8,1", "ボーレート"},   {"9600.5,n,8,1", "ボーレート"},
        {"fast,n,8,1", "ボーレート"},    {"9600,x,8,1", "パリティ"},
        {"9600,n,9,1", "データ ビット"}, {"9600,n,8,1.5", "ストップ ビット"},
        {"9600,n,8", "の形で"},          {"9600 n 8 1", "の形で"},
    };
    // Each refused value must appear quoted in the stderr message, with exit status 2 and nothing
    // on stdout.
    for (const auto &r : refused) {
        QTest::newRow(
            qPrintable(QStringLiteral("--settings %1 refused").arg(QLatin1String(r.settings))))
            << QStringList{"--settings", r.settings} << QByteArray() << 2 << QByteArray()
            << QByteArray("quillet: --settings: 通信設定 \"") + r.settings + "\" は使えません: "
            << false;
    }
    // The value is checked, and refused, even when the program would only list ports.
    QTest::newRow("refused even with --list-ports")
        << QStringList{"--list-ports", "--settings", "9600,n,8,3"} << QByteArray() << 2
        << QByteArray() << QByteArray("ストップ ビット") << false;
    // With no option, the file's settings entry is used and the line names the file as its source.
    QTest::newRow("settings entry")
        << QStringList{"--list-ports", "--port", "/dev/q"} << QByteArray("settings=115200,e,7,2\n")
        << 0
        << QByteArray("# port 1: /dev/q (named with --port); settings 115200,e,7,2 "
                      "(the setting \"settings\" in ")
        << QByteArray() << true;
    // A quoted entry is shown without its quotes, so the quotes are taken off before the value is
    // used.
    QTest::newRow("quoted settings entry")
        << QStringList{"--list-ports", "--port", "/dev/q"}
        << QByteArray("settings=\"250000,n,8,1\"\n") << 0
        << QByteArray("# port 1: /dev/q (named with --port); settings 250000,n,8,1 ")
        << QByteArray() << true;
    // The option replaces the entry, and the source reads "named with --settings".
    QTest::newRow("command line wins over the settings entry")
        << QStringList{"--list-ports", "--port", "/dev/q", "--settings", "57600,n,8,1"}
        << QByteArray("settings=115200,e,7,2\n") << 0 << named("57600,n,8,1") << QByteArray()
        << false;
    // With no arguments, a bad entry still ends the program with status 2, and the message names
    // the setting and the file.
    QTest::newRow("a bad settings entry is refused, naming the file")
        << QStringList{} << QByteArray("settings=115200,n,8\n") << 2 << QByteArray()
        << QByteArray("quillet: the setting \"settings\" in ") << true;
    // "96OO" uses letters, not zeros, and is refused as a baud rate even when only listing.
    QTest::newRow("a bad settings entry is refused also with --list-ports")
        << QStringList{"--list-ports"} << QByteArray("settings=96OO,n,8,1\n") << 2 << QByteArray()
        << QByteArray("ボーレート") << true;
    // A valid option means the bad entry is never used: the run succeeds, and the last check in
    // executable finds the file still in place.
    QTest::newRow("a good --settings does not save a bad entry")
        << QStringList{"--list-ports", "--port", "/dev/q", "--settings", "57600,n,8,1"}
        << QByteArray("settings=nonsense\n") << 0 << named("57600,n,8,1") << QByteArray() << false;
    // The encoding: the option and the entry, names and aliases in any case; an unknown name is
    // refused before any window, with the list of names, status 2.
    const auto encoded = [](const char *name, const char *why) {
        // Stops at the opening parenthesis of the encoding's source, so that callers can append
        // either ")\n" or the file's path.
        return QByteArray(
                   "# port 1: /dev/q (named with --port); settings 9600,n,8,1 (the default); encoding ")
            + name + " (" + why;
    };
    // Maps each name as typed to the name printed: case is ignored, and several aliases lead to
    // each of the four encodings.
    const struct
    {
        const char *asked;
        const char *name;
    } aliases[] = {{"utf-8", "utf-8"},    {"UTF8", "utf-8"},      {"Shift_JIS", "shift_jis"},
                   {"sjis", "shift_jis"}, {"cp932", "shift_jis"}, {"Windows-31J", "shift_jis"},
                   {"EUC-JP", "euc-jp"},  {"eucjp", "euc-jp"},    {"iso-2022-jp", "iso-2022-jp"},
                   {"JIS", "iso-2022-jp"}};
    // "named with --encoding" is the whole source, so the row closes the parenthesis and ends the
    // line.
    for (const auto &a : aliases)
        QTest::newRow(qPrintable(QStringLiteral("--encoding %1").arg(QLatin1String(a.asked))))
            << QStringList{"--list-ports", "--port", "/dev/q", "--encoding", a.asked}
            << QByteArray() << 0 << encoded(a.name, "named with --encoding") + ")\n"
            << QByteArray() << false;
    // The complete list of names; the rows below expect it in full on stderr.
    const QByteArray names = "使える名前: utf-8, shift_jis, euc-jp, iso-2022-jp";
    QTest::newRow("--encoding unknown")
        << QStringList{"--encoding", "latin1"} << QByteArray() << 2 << QByteArray()
        << QByteArray("quillet: --encoding: 文字コード「latin1」はありません。") + names << false;
    // "shift-jis" with a hyphen is not an alias, and the refusal comes before any port is listed.
    QTest::newRow("--encoding unknown, with --list-ports")
        << QStringList{"--list-ports", "--encoding", "shift-jis"} << QByteArray() << 2
        << QByteArray() << names << false;
    // The entry's "EUC-JP" is printed as "euc-jp", with the file as its source.
    QTest::newRow("encoding entry")
        << QStringList{"--list-ports", "--port", "/dev/q"} << QByteArray("encoding=EUC-JP\n") << 0
        << encoded("euc-jp", "the setting \"encoding\" in ") << QByteArray() << true;
    // An empty encoding entry gives the default, like an empty settings entry.
    QTest::newRow("empty encoding entry: the default")
        << QStringList{"--list-ports", "--port", "/dev/q"} << QByteArray("encoding=\n") << 0
        << QByteArray("# port 1: /dev/q (named with --port)") + defaults << QByteArray() << false;
    // The option wins, and the file's unknown name "bogus" is then never refused.
    QTest::newRow("command line wins over the encoding entry")
        << QStringList{"--list-ports", "--port", "/dev/q", "--encoding", "jis"}
        << QByteArray("encoding=bogus\n") << 0
        << encoded("iso-2022-jp", "named with --encoding") + ")\n"
        << QByteArray() << false;
    // An unknown name in the file is refused with status 2, and the message names the setting and
    // the file.
    QTest::newRow("a bad encoding entry is refused, naming the file")
        << QStringList{} << QByteArray("encoding=ascii\n") << 2 << QByteArray()
        << QByteArray("quillet: the setting \"encoding\" in ") << true;
    // Arguments and entries outside the ASCII range, on Windows read as wide characters whatever
    // the ANSI code page (on a Western Windows it has no Japanese; on a Japanese one, no "é").
    QTest::newRow("--port in Japanese")
        << QStringList{"--list-ports", "--port", "ＣＯＭ１テスト"} << QByteArray() << 0
        << QByteArray("# port 1: ＣＯＭ１テスト (named with --port); settings") << QByteArray()
        << false;
    // The '=' form with a path mixing characters from different scripts must come back unchanged
    // in the listing.
    QTest::newRow("--port in no one ANSI code page")
        << QStringList{"--port=C:\\ポート\\café①", "--list-ports"} << QByteArray() << 0
        << QByteArray("# port 1: C:\\ポート\\café① (named with --port); settings") << QByteArray()
        << false;
    // Full-width digits are not accepted as a baud rate, and the value is echoed exactly as given.
    QTest::newRow("--settings in Japanese refused, naming them")
        << QStringList{"--settings", "９６００,n,8,1"} << QByteArray() << 2 << QByteArray()
        << QByteArray("quillet: --settings: 通信設定 \"９６００,n,8,1\" は使えません: ") << false;
    // The unknown option's name is echoed without its dashes and its value, in the characters
    // given.
    QTest::newRow("an unknown option in Japanese")
        << QStringList{"--ポート=COM1"} << QByteArray() << 2 << QByteArray()
        << QByteArray("Unknown option 'ポート'") << false;
    // A non-ASCII port in the file comes back unchanged in the listing.
    QTest::newRow("a setting in Japanese")
        << QStringList{"--list-ports"} << QByteArray("port=ＣＯＭ１テスト\n") << 0
        << QByteArray("# port 1: ＣＯＭ１テスト (the setting \"port\" in ") << QByteArray() << true;
    // An empty port entry still gives the "# port 1: " line; only that prefix is checked.
    QTest::newRow("empty setting: numbering")
        << QStringList{"--list-ports"} << QByteArray("port=\n") << 0 << QByteArray("# port 1: ")
        << QByteArray() << false;
}

// Writes the row's file if there is one, runs the program with the configuration folder
// redirected, and checks its exit status, both output streams and the file afterwards.
void TestCommandLine::executable()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, setting);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(bool, namesSettingsFile);
    // The program reads its settings from this folder, never from the user's own.
    QTemporaryDir config;
#ifdef Q_OS_WIN
    // The path must match the one the program prints, because namesSettingsFile rows look for it
    // in the output.
    const QString settingsFile = config.filePath(QStringLiteral("quillet/quillet.ini"));
#else
    const QString settingsFile = config.filePath(QStringLiteral("quillet/quillet.conf"));
#endif
    // An empty setting means no file is created, so the final check can require that none exists
    // afterwards.
    if (!setting.isEmpty()) {
        // QFile does not create folders, so the quillet subfolder is made first.
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("quillet"))));
        QFile f(settingsFile);
        // The whole text must be written, or the row would test a truncated file.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(setting) == setting.size());
    }
    QProcess quillet;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    // Points the configuration root at the temporary folder.
    env.insert(QStringLiteral("APPDATA"), QDir::toNativeSeparators(config.path()));
#else
    // Points the configuration root at the temporary folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
#endif
    // A window would show offscreen and keep the program running: the wait below would fail.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without DISPLAY the child has no X server to reach.
    env.remove(QStringLiteral("DISPLAY"));
    quillet.setProcessEnvironment(env);
    // QProcess supplies the program name itself, so arguments holds only the options.
    quillet.start(QStringLiteral(QUILLET_EXECUTABLE), arguments);
    // Bounded at a minute, so that a program left running fails the row instead of hanging the
    // test.
    const bool ended = quillet.waitForFinished(60000);
    // The process is killed and reaped before the checks, so a failed row does not leave it
    // running.
    if (!ended) {
        quillet.kill();
        quillet.waitForFinished();
    }
    QVERIFY2(ended, "the program did not end: it opened a window");
    QByteArray stdOut = quillet.readAllStandardOutput();
    QByteArray stdErr = quillet.readAllStandardError();
#ifdef Q_OS_WIN
    stdOut.replace("\r\n", "\n"); // text-mode output ends its lines as Windows does
    stdErr.replace("\r\n", "\n");
#endif
    // NormalExit rules out a crash, which would otherwise make the exit code meaningless.
    QCOMPARE(quillet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quillet.exitCode(), exitCode);
    // As in parse, the equality of the two emptinesses makes an empty expectation require empty
    // output.
    QVERIFY2(stdOut.startsWith(out) && (out.isEmpty() == stdOut.isEmpty()), stdOut.constData());
    QVERIFY2(stdErr.contains(err) && (err.isEmpty() == stdErr.isEmpty()), stdErr.constData());
    // The path may be on stdout (help, listing) or on stderr (refusal), so both streams are
    // searched together.
    if (namesSettingsFile)
        QVERIFY2((stdOut + stdErr).contains(settingsFile.toUtf8()), (stdOut + stdErr).constData());
    // Only existence is checked: a row without a file must not leave one behind.
    QVERIFY2(setting.isEmpty() == !QFile::exists(settingsFile),
             "the settings file is read, never written");
}

// The help text must list the option and report the encoding in use with its source, here the
// upper-case alias CP932 resolved to shift_jis.
void TestCommandLine::helpNamesTheEncoding()
{
    QProcess quillet;
    quillet.start(
        QStringLiteral(QUILLET_EXECUTABLE),
        {QStringLiteral("--encoding"), QStringLiteral("CP932"), QStringLiteral("--help")});
    QVERIFY(quillet.waitForFinished(60000));
    QCOMPARE(quillet.exitCode(), 0);
    const QByteArray out = quillet.readAllStandardOutput();
    QVERIFY2(out.contains("--encoding NAME")
                 && out.contains("Encoding in use: shift_jis (named with --encoding)"),
             out.constData());
}

// Runs the tests under a QCoreApplication with no GUI. The moc include supplies the meta-object
// for the class declared in this file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
