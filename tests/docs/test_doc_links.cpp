// The documents' links: every relative link and #anchor in README.md and docs/*.md resolves.
//
// A link to a file must name a file or folder of the source tree; a link with an anchor must name
// a heading of the Markdown page it points to, made into an anchor as GitHub makes it (lower case,
// punctuation dropped, spaces to hyphens, a repeated heading numbered -1, -2, ...). Links in code
// (fenced blocks and `spans`) and links with a scheme (https:, mailto:) are not followed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString kSourceDir = QStringLiteral(QUILLET_SOURCE_DIR);

// A Markdown page read for its headings' anchors and its links.
struct Page
{
    QSet<QString> anchors;
    QList<std::pair<int, QString>> links; // line number, target
};

// The visible text of a heading or link: code marks, emphasis and link syntax taken away.
QString plainText(QString text)
{
    static const QRegularExpression link(QStringLiteral(R"re(!?\[([^\]]*)\]\([^)]*\))re"));
    text.replace(link, QStringLiteral("\\1"));
    text.remove(QLatin1Char('`'));
    text.remove(QStringLiteral("**"));
    return text;
}

// The anchor GitHub gives a heading: lower case, everything but letters, marks, digits,
// connectors (_), hyphens and spaces dropped, each space a hyphen.
QString anchorOf(const QString &heading)
{
    static const QRegularExpression dropped(QStringLiteral(R"re([^\p{L}\p{M}\p{N}\p{Pc}\- ])re"));
    QString anchor = plainText(heading).trimmed().toLower();
    anchor.remove(dropped);
    anchor.replace(QLatin1Char(' '), QLatin1Char('-'));
    return anchor;
}

Page readPage(const QString &path)
{
    Page page;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return page;
    static const QRegularExpression heading(
        QStringLiteral(R"re(^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$)re"));
    static const QRegularExpression codeSpan(QStringLiteral("`[^`]*`"));
    static const QRegularExpression inlineLink(
        QStringLiteral(R"re(\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))re"));
    static const QRegularExpression reference(
        QStringLiteral(R"re(^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(\s|$))re"));
    static const QRegularExpression htmlSource(QStringLiteral(R"re(\b(?:src|href)="([^"]+)")re"));
    QHash<QString, int> seen;
    bool fenced = false;
    int number = 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        ++number;
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
            continue;
        }
        if (fenced)
            continue;
        if (const auto m = heading.match(line); m.hasMatch()) {
            const QString base = anchorOf(m.captured(2));
            const int n = seen.value(base, 0);
            seen.insert(base, n + 1);
            page.anchors.insert(n == 0 ? base : base + QLatin1Char('-') + QString::number(n));
        }
        QString text = line;
        text.remove(codeSpan);
        for (const QRegularExpression *pattern : {&inlineLink, &reference, &htmlSource}) {
            for (auto it = pattern->globalMatch(text); it.hasNext();)
                page.links.append({number, it.next().captured(1)});
        }
    }
    return page;
}

// What is wrong with one link of `from`, or nothing.
QString brokenLink(const QString &from, const Page &page, const QString &target,
                   QHash<QString, Page> &pages)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(target).hasMatch())
        return {};
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    const QString path = hash < 0 ? target : target.left(hash);
    const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
    QString file = from;
    if (!path.isEmpty()) {
        file = QDir::cleanPath(QFileInfo(from).absolutePath() + QLatin1Char('/') + path);
        if (!QFileInfo::exists(file))
            return QStringLiteral("no such file: %1").arg(path);
        if (!file.startsWith(kSourceDir + QLatin1Char('/')))
            return QStringLiteral("outside the source tree: %1").arg(path);
    }
    if (anchor.isEmpty())
        return {};
    if (!file.endsWith(QLatin1String(".md")))
        return QStringLiteral("an anchor into a file that is not Markdown: %1").arg(target);
    if (!pages.contains(file))
        pages.insert(file, file == from ? page : readPage(file));
    if (!pages.value(file).anchors.contains(anchor))
        return QStringLiteral("no heading makes the anchor #%1 in %2")
            .arg(anchor, QDir(kSourceDir).relativeFilePath(file));
    return {};
}

} // namespace

class TestDocLinks : public QObject
{
    Q_OBJECT
private slots:
    void anchors_data();
    void anchors();
    void links_data();
    void links();
};

// The checker's own rule, on headings whose anchors GitHub shows.
void TestDocLinks::anchors_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("anchor");
    QTest::newRow("words") << "What is proven where"
                           << "what-is-proven-where";
    QTest::newRow("code and colon") << "Building it: `scripts/windows`"
                                    << "building-it-scriptswindows";
    QTest::newRow("digits") << "Which device is port 1"
                            << "which-device-is-port-1";
    QTest::newRow("hyphen and underscore kept") << "set-up and read_me"
                                                << "set-up-and-read_me";
    QTest::newRow("punctuation dropped") << "Tests (on a busy machine), again!"
                                         << "tests-on-a-busy-machine-again";
    QTest::newRow("each space a hyphen") << "a  b"
                                         << "a--b";
    QTest::newRow("Japanese kept") << "送信 box"
                                   << "送信-box";
    QTest::newRow("link text") << "See [the page](x.md)"
                               << "see-the-page";
}

void TestDocLinks::anchors()
{
    QFETCH(QString, heading);
    QFETCH(QString, anchor);
    QCOMPARE(anchorOf(heading), anchor);
}

void TestDocLinks::links_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("README.md") << kSourceDir + QStringLiteral("/README.md");
    const QDir docs(kSourceDir + QStringLiteral("/docs"));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(QStringLiteral("docs/") + name)) << docs.filePath(name);
}

void TestDocLinks::links()
{
    QFETCH(QString, path);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const Page page = readPage(path);
    QHash<QString, Page> pages;
    QStringList broken;
    for (const auto &[line, target] : page.links) {
        const QString why = brokenLink(path, page, target, pages);
        if (!why.isEmpty())
            broken.append(QStringLiteral("line %1: %2").arg(line).arg(why));
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestDocLinks)
#include "test_doc_links.moc"
