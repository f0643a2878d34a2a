// The receive pipeline (marks, decoding, line errors) on any byte stream cut into reads and passes
// at any places: the text and the line errors are those of the whole stream fed at once.
//
// The input: a mode byte, a count and that many cut bytes, in counters mode a count and that many
// counter bytes, then the stream.
//   mode:     bit 0 parity on; bits 1-2 the threshold (1, 0, 2, 8); bit 3 the port keeps error
//             counters; bits 4-7 the encoding, an index into kEncodings (modulo its size).
//   cut byte: bits 0-5 the length of a read (0 is an empty read); bit 6 the pass ends after it;
//             bit 7 the waiting text is taken after that pass. The cut bytes are used in turn,
//             again from the first, until the stream is all read.
//   counter:  what the port's counters gained by the end of a pass (used in turn): the counter
//             (byte % 5: frame, parity, break, overrun, buffer overrun), by byte / 5 % 3.
// Checked: the text is the whole stream's however it was cut, well-formed UTF-16, and no longer
// in UTF-16 units than the stream in bytes; where the platform's converter (iconv) takes the
// unmarked stream whole, the text is its; each pass raises the receive code exactly when it added
// text and enough waits, and its line errors once each, in ascending order; without counters the
// line errors of all passes are exactly those the stream's marks show, however it was cut; with
// counters they include every kind counted and add none that no mark or counter shows.
#include "fuzz_support.h"

#include "serial/comm_event.h"
#include "serial/error_counters.h"
#include "serial/mark_decoder.h"
#include "serial/receive_pipeline.h"

#include <QByteArray>
#include <QString>

#include <iconv.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The encodings the pipeline decodes: its name, the platform converter's name for it (iconv),
// and how the pipeline is set to it (nothing: the pipeline's own default). One line each. EUC-JP and
// ISO-2022-JP are not held against iconv, only their cuts are checked: iconv reads JIS X 0212 (8F
// codes), which the decoder leaves out on every platform (Windows has none), and passes an ESC that
// begins no escape sequence through as a control, where the decoder shows an unknown escape as
// U+FFFD (the same on every platform, as Windows has no ISO-2022-JP converter to follow).
struct Encoding
{
    const char *name;
    const char *iconvName;
    void (*select)(ReceivePipeline &pipeline);
};
const Encoding kEncodings[] = {
    {"UTF-8", "UTF-8", nullptr},
    {"Shift_JIS", "CP932", [](ReceivePipeline &p) { p.setEncoding(LineEncoding::ShiftJis); }},
    {"EUC-JP", nullptr, [](ReceivePipeline &p) { p.setEncoding(LineEncoding::EucJp); }},
    {"ISO-2022-JP", nullptr, [](ReceivePipeline &p) { p.setEncoding(LineEncoding::Iso2022Jp); }},
};

constexpr short kThresholds[] = {1, 0, 2, 8};
// Far beyond any input: room() tells how much text waits.
constexpr qsizetype kCapacity = qsizetype(1) << 30;

using Codes = std::vector<comm::EventCode>;

// The stream converted whole by iconv from `encoding` to UTF-16, or nothing where iconv does not
// take it whole (an ill-formed or unfinished sequence).
std::optional<QString> platformDecode(const char *encoding, const QByteArray &bytes)
{
    const iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
    const bool whole = done != size_t(-1) && inLeft == 0
        && iconv(cd, nullptr, nullptr, &to, &outLeft) != size_t(-1);
    iconv_close(cd);
    if (!whole)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(out.constData()),
                   (out.size() - qsizetype(outLeft)) / 2);
}

bool wellFormedUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

void bump(ErrorCounters &c, std::uint8_t what)
{
    std::uint32_t *const counters[] = {&c.frame, &c.parity, &c.brk, &c.overrun, &c.bufOverrun};
    *counters[what % 5] += what / 5 % 3;
}

struct Run
{
    const std::uint8_t *data;
    std::size_t size;

    [[noreturn]] void fail(const char *why) const { fuzzFail(why, data, size); }
    [[noreturn]] void fail(const char *why, const std::set<comm::EventCode> &a,
                           const std::set<comm::EventCode> &b) const
    {
        std::string text = why;
        for (const auto *codes : {&a, &b}) {
            text += codes == &a ? " (" : " against (";
            for (const comm::EventCode code : *codes)
                text += std::to_string(code) + " ";
            text += ")";
        }
        fail(text.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Run run{data, size};
    FuzzInput input(data, size);
    const std::uint8_t mode = input.byte();
    const bool parity = mode & 1;
    const short threshold = kThresholds[(mode >> 1) & 3];
    const bool counted = mode & 8;
    const Encoding &encoding = kEncodings[(mode >> 4) % std::size(kEncodings)];
    QByteArrayView cuts = input.bytes(input.byte());
    const QByteArrayView counterSteps = counted ? input.bytes(input.byte()) : QByteArrayView();
    const QByteArray stream = input.rest().toByteArray();

    // The counters start near the top of their range, so that some wrap.
    const std::optional<ErrorCounters> baseline = counted
        ? std::optional(ErrorCounters{0xFFFFFFF0u, 0xFFFFFFF8u, 0xFFFFFFFFu, 0, 0x7FFFFFFFu})
        : std::nullopt;
    const auto prepare = [&](ReceivePipeline &pipeline) {
        if (encoding.select)
            encoding.select(pipeline);
        pipeline.restart(baseline, parity);
        pipeline.setThreshold(threshold);
    };

    // Whatever a pass raised, checked as it comes; its line errors are gathered.
    std::set<comm::EventCode> errors;
    const auto check = [&](const Codes &codes, bool added, qsizetype waiting) {
        const bool receive = !codes.empty() && codes.front() == comm::EvReceive;
        if (receive != (added && threshold > 0 && waiting >= threshold))
            run.fail(
                "a pass raised the receive code other than when it added text and enough waits");
        const auto lineErrors = codes.begin() + (receive ? 1 : 0);
        if (std::adjacent_find(lineErrors, codes.end(), std::greater_equal<>()) != codes.end())
            run.fail("a pass raised its line errors out of order or twice");
        if (std::find(lineErrors, codes.end(), comm::EvReceive) != codes.end())
            run.fail("the receive code came after a line error");
        errors.insert(lineErrors, codes.end());
    };

    // The whole stream at once.
    ErrorCounters last = baseline.value_or(ErrorCounters{});
    for (const char step : counterSteps)
        bump(last, std::uint8_t(step));
    ReceivePipeline whole(kCapacity, '?');
    prepare(whole);
    whole.feed(stream);
    check(whole.endPass(counted ? std::optional(last) : std::nullopt), whole.room() < kCapacity,
          kCapacity - whole.room());
    qsizetype before = kCapacity - whole.room();
    // (finish() adds text: what waits is asked after it.)
    const Codes wholeEnd = whole.finish();
    check(wholeEnd, kCapacity - whole.room() > before, kCapacity - whole.room());
    const QString wholeText = whole.take();
    const std::set<comm::EventCode> wholeErrors = std::exchange(errors, {});

    // The same stream in reads and passes as the cut bytes say.
    ReceivePipeline cut(kCapacity, '?');
    prepare(cut);
    ErrorCounters counters = baseline.value_or(ErrorCounters{});
    QString cutText;
    qsizetype read = 0;
    qsizetype passes = 0;
    before = 0;
    const auto endPass = [&](bool take) {
        if (passes < counterSteps.size())
            bump(counters, std::uint8_t(counterSteps[passes]));
        ++passes;
        const qsizetype waiting = kCapacity - cut.room();
        check(cut.endPass(counted ? std::optional(counters) : std::nullopt), waiting > before,
              waiting);
        if (take)
            cutText += cut.take();
        before = kCapacity - cut.room();
    };
    for (qsizetype i = 0; read < stream.size(); ++i) {
        const auto c = cuts.isEmpty() ? std::uint8_t(0x3F) : std::uint8_t(cuts[i % cuts.size()]);
        const qsizetype n = std::min<qsizetype>(c & 0x3F, stream.size() - read);
        cut.feed(QByteArrayView(stream).sliced(read, n));
        read += n;
        if (c & 0x40)
            endPass(c & 0x80);
        if (i > stream.size() + cuts.size()) // only empty reads: the rest in one
            cuts = {};
    }
    // Counters that the stream's passes did not reach are read at its end, as in the whole run.
    while (passes < counterSteps.size())
        endPass(false);
    {
        const qsizetype waiting = kCapacity - cut.room();
        check(cut.endPass(counted ? std::optional(counters) : std::nullopt), waiting > before,
              waiting);
        before = kCapacity - cut.room();
    }
    const Codes cutEnd = cut.finish();
    check(cutEnd, kCapacity - cut.room() > before, kCapacity - cut.room());
    cutText += cut.take();
    const std::set<comm::EventCode> cutErrors = std::exchange(errors, {});

    if (cutText != wholeText)
        run.fail("the text depends on where the stream was cut");
    if (wholeText.size() > stream.size())
        run.fail("more UTF-16 units than the stream has bytes");
    if (!wellFormedUtf16(wholeText))
        run.fail("the text is not well-formed UTF-16");

    // What the marks and the counters show.
    MarkDecoder marks;
    QByteArray unmarked;
    const MarkCounts counts = marks.feed(stream, unmarked);
    marks.finish(unmarked);
    std::set<comm::EventCode> shown;
    if (counts.zeroMarks > 0)
        shown.insert(comm::Break);
    if (counts.errorBytes > 0)
        shown.insert(parity ? comm::RxParity : comm::Frame);
    if (!counted) {
        if (wholeErrors != shown)
            run.fail("the whole stream's line errors are not those its marks show", wholeErrors,
                     shown);
        if (cutErrors != wholeErrors)
            run.fail("the line errors depend on where the stream was cut", cutErrors, wholeErrors);
    } else {
        // Counters say which errors happened; a mark they do not cover is reported from the mark.
        // Which mark a counted error covers depends on the pass it was counted in, so a cut may
        // name a covered mark's kind where the whole stream names another: only what was counted
        // must show, and nothing that neither a counter nor a mark shows.
        std::set<comm::EventCode> countedKinds;
        const ErrorCounters d = last.since(*baseline);
        if (d.frame)
            countedKinds.insert(comm::Frame);
        if (d.parity)
            countedKinds.insert(comm::RxParity);
        if (d.brk)
            countedKinds.insert(comm::Break);
        if (d.overrun)
            countedKinds.insert(comm::Overrun);
        if (d.bufOverrun)
            countedKinds.insert(comm::RxOver);
        shown.insert(countedKinds.begin(), countedKinds.end());
        for (const auto *errors : {&wholeErrors, &cutErrors}) {
            if (!std::includes(errors->begin(), errors->end(), countedKinds.begin(),
                               countedKinds.end()))
                run.fail("a counted line error was not raised", *errors, countedKinds);
            if (!std::includes(shown.begin(), shown.end(), errors->begin(), errors->end()))
                run.fail("a line error that no mark and no counter shows", *errors, shown);
        }
    }

    if (encoding.iconvName) {
        const std::optional<QString> platform = platformDecode(encoding.iconvName, unmarked);
        if (platform && *platform != wholeText)
            run.fail("the text differs from the platform converter's on a well-formed stream");
    }
    return 0;
}
