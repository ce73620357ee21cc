// The readers of the log files: the JSON day files and the agent's plain logs. Any
// bytes: no crash. A day file gives at most one entry a line, newest first. The agent
// log's blocks are whole lines, each closed just over the limit, no line longer than
// its bound and its mark, and for UTF-8 text whose lines fit the bound they join to the
// text itself (with a final line feed) wherever the reads cut it.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "utils/byte_to_line_transformer.h"
#include "utils/log_service.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

void checkDayFile(const QByteArray& bytes) {
    const QList<LogEntry> entries = LogService::readDayText(bytes);
    FUZZ_CHECK(entries.size() <= bytes.count('\n') + 1);
    for (qsizetype i = 1; i < entries.size(); ++i) FUZZ_CHECK(entries[i - 1].ts >= entries[i].ts);
}

void checkAgentLog(FuzzInput& input, const QByteArray& bytes) {
    const qsizetype limit = 1 + input.choice() % 64;
    const qsizetype lineLimit = 1 + input.choice() % 32;
    ByteToLineTransformer transformer(limit, lineLimit);
    QStringList blocks;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype cut = 1 + input.choice() % 16;
        blocks += transformer.add(bytes.mid(at, cut));
        at += cut;
    }
    blocks += transformer.finish();

    qsizetype total = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        FUZZ_CHECK(blocks[i].endsWith(u'\n'));
        if (i + 1 < blocks.size()) FUZZ_CHECK(blocks[i].size() > limit);
        total += blocks[i].size();
    }
    FUZZ_CHECK(total <= bytes.size() + 1);
    const QString joined = blocks.join(QString());
    for (const QStringView line : QStringView(joined).split(u'\n'))
        FUZZ_CHECK(line.size() <= lineLimit || (line.size() == lineLimit + 1 &&
                                                line.back() == ByteToLineTransformer::kCutMark));

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return;
    if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
    bool fits = true;
    for (const QStringView line : QStringView(text).split(u'\n'))
        fits = fits && line.size() <= lineLimit;
    if (fits) FUZZ_CHECK(joined == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string_view choices = input.next();
    const QByteArray bytes(input.rest().data(), static_cast<qsizetype>(input.rest().size()));
    checkDayFile(bytes);
    FuzzInput cuts(reinterpret_cast<const std::uint8_t*>(choices.data()), choices.size());
    checkAgentLog(cuts, bytes);
    return 0;
}
