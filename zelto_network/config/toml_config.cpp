/*
 * Holds the client's parsed asset configuration for dotted-key lookups and carries its locator URL
 * over to the storage node's own config.toml. Loading reads the file in a worker, parses it and
 * swaps the table into a state shared by the process; the lookups walk that table under its mutex.
 * The update edits the node's file as text, so comments and layout survive, then parses the result
 * to prove that only the one setting changed. Load first, since an update without a loaded URL
 * fails. Each update run leaves its steps in a notes buffer, which is logged at the end.
 */
#include "config/toml_config.h"

#include "config/toml_text.h"
#include "platform/known_folders.h"
#include "utils/async.h"
#include "utils/file_helper.h"
#include "utils/logger_factory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <mutex>
#include <optional>

namespace {

// The mutex guards both fields, which the calling thread and the worker use. config is absent
// until a load succeeds and again after one fails; notes cover the latest updateConfigToml run and
// any updateLocatorUrl calls since.
struct State {
    std::mutex mutex;
    std::optional<toml::table> config;
    QString notes;
};

State& state() {
    static State instance;
    return instance;
}

// Takes the mutex itself, and std::mutex is not recursive: calling this with the lock held would
// deadlock.
void note(const QString& line) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.notes += line + QLatin1Char('\n');
}

// A TOML basic string: quotes, backslashes and control characters escaped, so that
// no URL can end the string early or break the line.
QString tomlQuoted(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"':
                quoted += QStringLiteral("\\\"");
                break;
            case '\\':
                quoted += QStringLiteral("\\\\");
                break;
            case '\b':
                quoted += QStringLiteral("\\b");
                break;
            case '\t':
                quoted += QStringLiteral("\\t");
                break;
            case '\n':
                quoted += QStringLiteral("\\n");
                break;
            case '\f':
                quoted += QStringLiteral("\\f");
                break;
            case '\r':
                quoted += QStringLiteral("\\r");
                break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                    quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + QLatin1Char('"');
}

// The two leading spaces are what the pattern in updateLocatorUrl looks for, so a line written
// here is found there on the next run.
QString locatorLine(const QString& url) {
    return QStringLiteral("  LocatorURL = ") + tomlQuoted(url);
}

// Puts `line` into the [Network] table: over a LocatorURL key of any indentation
// there, else after the table's last line; a text without the table gets one at its
// end.
QString insertIntoNetworkTable(const QString& text, const QString& line) {
    // Matches the start of any table header, [Network.Peers] and [[list]] included, since each of
    // them ends the plain [Network] table.
    static const QRegularExpression header(QStringLiteral(R"(^\s*\[)"));
    static const QRegularExpression networkHeader(
        QStringLiteral(R"(^\s*\[\s*Network\s*\]\s*(#.*)?\r?$)"));
    static const QRegularExpression anyLocator(QStringLiteral(R"(^\s*LocatorURL\s*=)"));

    // Splitting at the line feed leaves a carriage return on each line of a Windows file, so the
    // patterns and the replacement must allow for it.
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype network = -1;
    for (qsizetype i = 0; i < lines.size() && network < 0; ++i) {
        if (networkHeader.match(lines[i]).hasMatch()) network = i;
    }
    if (network < 0) {
        // A new table is safe to append only on a fresh line, hence the line feed added when the
        // text lacks a final one.
        QString result = text;
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n'))) result += QLatin1Char('\n');
        return result + QStringLiteral("[Network]\n") + line + QLatin1Char('\n');
    }
    // end becomes the index of the next header or the number of lines, so a LocatorURL in another
    // table is not touched.
    qsizetype end = network + 1;
    while (end < lines.size() && !header.match(lines[end]).hasMatch()) ++end;
    // Starts at the header, so an empty table gets the line directly below it.
    qsizetype last = network;
    for (qsizetype i = network + 1; i < end; ++i) {
        if (anyLocator.match(lines[i]).hasMatch()) {
            // The replacement keeps the line end of the line it replaces.
            const bool crlf = lines[i].endsWith(QLatin1Char('\r'));
            lines[i] = line + (crlf ? QStringLiteral("\r") : QString());
            return lines.join(QLatin1Char('\n'));
        }
        // Blank lines do not count. For "[Network]", "a = 1", "", "[Storage]" last is 1, so the
        // new line goes in at index 2, before the gap.
        if (!lines[i].trimmed().isEmpty()) last = i;
    }
    lines.insert(last + 1, line);
    return lines.join(QLatin1Char('\n'));
}

// Whether `text` is a configuration whose Network.LocatorURL is `url`.
// The tables without [Network] LocatorURL (and without a [Network] that held only it),
// in written form, so that values that never equal themselves (nan) still compare.
QString withoutLocator(toml::table table) {
    // The table came by value, so erasing here changes only this copy.
    if (toml::table* network = table["Network"].as_table()) {
        network->erase("LocatorURL");
        // The patch may have created [Network]. Without this step, an original lacking the table
        // would differ from its patched text.
        if (network->empty()) table.erase("Network");
    }
    return toml_text::write(table);
}

// The patch must have set [Network] LocatorURL and nothing else: a line that only looked
// like the setting (inside a multi-line string, say) must not change another value.
Result<> checkPatched(const QString& original, const QString& text, const QString& url) {
    // The original must parse as well, or there would be nothing to compare the other settings
    // with.
    const Result<toml::table> before = toml_text::parse(original);
    if (!before)
        return fail(QStringLiteral("the configuration is no valid TOML: ") +
                    before.error().message);
    const Result<toml::table> table = toml_text::parse(text);
    if (!table)
        return fail(QStringLiteral("the patched configuration is no valid TOML: ") +
                    table.error().message);
    // Reads the URL back through the parser, which also proves that the escaping restores it
    // exactly.
    const auto value = (*table)["Network"]["LocatorURL"].value<std::string>();
    if (!value || QString::fromStdString(*value) != url) {
        return fail(QStringLiteral(
            "the patched configuration does not hold the LocatorURL in its [Network] table"));
    }
    if (withoutLocator(*table) != withoutLocator(*before))
        return fail(QStringLiteral("the patch would change other settings"));
    return {};
}

Result<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so only the error state tells a broken read from a complete
    // one.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return fail(QStringLiteral("%1 is not UTF-8 text").arg(path));
    return text;
}

// Replaces the file whole, so that the storage node never reads half a file.
Result<> writeUtf8(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file that commit renames over the target. If the write or
    // the commit fails, the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return {};
}

}  // namespace

QString TomlConfig::assetPath() {
    return QDir(KnownFolders::current().install)
        .filePath(QStringLiteral("assets/configs/config.toml"));
}

// Returns an empty string on success, else the message. The file is read in a worker; parsing
// happens after the co_await.
QCoro::Task<QString> TomlConfig::load() {
    const QString path = assetPath();
    // Named, not a temporary of the co_await expression: GCC 12 destroys such a
    // temporary twice.
    auto read = [path] { return readUtf8(path); };
    const Result<QString> file = co_await async::runInWorker(std::move(read));
    if (!file) {
        // Drops an earlier configuration, so that lookups fail rather than answer from a file that
        // can no longer be read.
        unload();
        co_return QStringLiteral("Error loading TOML file: ") + file.error().message;
    }
    co_return loadText(*file);
}

QString TomlConfig::loadText(const QString& text) {
    // Parsed before the lock is taken, so that other threads wait only for the swap.
    Result<toml::table> table = toml_text::parse(text);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!table) {
        s.config.reset();
        return QStringLiteral("Error loading TOML file: ") + table.error().message;
    }
    s.config = std::move(*table);
    // An empty string means success.
    return {};
}

void TomlConfig::unload() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.config.reset();
}

namespace {

// The node under the dotted key of the loaded configuration; the caller holds the lock.
Result<const toml::node*> nodeAt(const State& s, const QString& key) {
    if (!s.config) return fail(QStringLiteral("the TOML configuration is not loaded"));
    // Goes down one table per part: "Network.LocatorURL" leads from the root to Network and then
    // to its entry.
    const toml::node* node = &*s.config;
    for (const QString& part : key.split(QLatin1Char('.'))) {
        const toml::table* table = node->as_table();
        // A part that runs into a plain value gives null, and so the same failure as a missing
        // key.
        const toml::node* next = table ? table->get(part.toStdString()) : nullptr;
        if (!next) return fail(QStringLiteral("Key '") + key + QStringLiteral("' not found."));
        node = next;
    }
    // Points into the loaded table, so it is valid only while the caller keeps the lock; a reload
    // or unload would destroy the node.
    return node;
}

}  // namespace

// Works for any string entry, not just URLs; isDebug reads its build setting this way. The message
// wraps the inner failure with the key.
Result<QString> TomlConfig::getUrl(const QString& key) {
    const auto wrapped = [&key](const QString& inner) {
        return fail(QStringLiteral("Error fetching URL for '") + key + QStringLiteral("': ") +
                    inner);
    };
    State& s = state();
    // Held until the return value is built, because the node belongs to the shared table.
    std::lock_guard lock(s.mutex);
    const Result<const toml::node*> node = nodeAt(s, key);
    if (!node) return wrapped(node.error().message);
    const auto* text = (*node)->as_string();
    if (!text)
        return wrapped(QStringLiteral("Value for '") + key +
                       QStringLiteral("' is not a valid string URL."));
    return QString::fromStdString(text->get());
}

// Accepts one string or an array of strings, as a list either way. Entries are trimmed and blank
// ones dropped, so " a " and "" give just "a". A single entry that is no string fails the whole
// lookup.
Result<QStringList> TomlConfig::getTexts(const QString& key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Result<const toml::node*> node = nodeAt(s, key);
    if (!node) return node.error();
    const auto named = [](const std::string& text, QStringList& names) {
        const QString name = QString::fromStdString(text).trimmed();
        if (!name.isEmpty()) names << name;
    };
    QStringList names;
    if (const auto* text = (*node)->as_string()) {
        named(text->get(), names);
        return names;
    }
    const toml::array* list = (*node)->as_array();
    if (!list) return fail(QStringLiteral("Value for '") + key + QStringLiteral("' is no text."));
    for (const toml::node& entry : *list) {
        const auto* text = entry.as_string();
        if (!text)
            return fail(QStringLiteral("Value for '") + key + QStringLiteral("' is no text."));
        named(text->get(), names);
    }
    return names;
}

// Returns the text to store: the patched one, or the input itself when the URL is already there or
// the check fails. A failure shows only in the notes.
QString TomlConfig::updateLocatorUrl(const QString& text, const QString& url) {
    // The value may be followed by a carriage return, so that a file with Windows
    // line ends is patched rather than given a second LocatorURL.
    static const QRegularExpression line(QStringLiteral(R"re(^  LocatorURL\s*=\s*"(.*)"(\r?)$)re"),
                                         QRegularExpression::MultilineOption);
    const QString newLine = locatorLine(url);
    const QString quotedUrl = tomlQuoted(url);
    // The pattern captures the value as written, escapes included, so it must be compared with the
    // escaped URL without its outer quotes: a"b is compared as a\"b.
    const QString innerUrl = quotedUrl.mid(1, quotedUrl.size() - 2);

    QString patched;
    const QRegularExpressionMatch match = line.match(text);
    // A key with other indentation also lands here; insertIntoNetworkTable then replaces it
    // instead of adding a second one.
    if (!match.hasMatch()) {
        note(QStringLiteral("LocatorURL not found, appending new value."));
        patched = insertIntoNetworkTable(text, newLine);
    } else if (match.captured(1) == innerUrl) {
        note(QStringLiteral("LocatorURL unchanged, no update required."));
        return text;
    } else {
        note(QStringLiteral("LocatorURL changed: ") + match.captured(1) + QStringLiteral(" → ") +
             url);
        // Group 2 is the optional carriage return. Resuming the old text at its start keeps the
        // line end and everything after it.
        patched = text.left(match.capturedStart(0)) + newLine + text.mid(match.capturedStart(2));
    }
    // The edits above work on lines and patterns, not on TOML structure, so the parser has the
    // last word before the text is handed back.
    if (const Result<> checked = checkPatched(text, patched, url); !checked) {
        // Failures are values: the trace names where this one was met.
        note(QStringLiteral("Error updating LocatorURL: ") + checked.error().message);
        note(QStringLiteral("Stack trace: TomlConfig::updateLocatorUrl"));
        return text;
    }
    return patched;
}

// Does not hand a failure to the caller; it goes into the notes and from there to the log.
QCoro::Task<> TomlConfig::updateConfigToml() {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // The braces end the lock before the first note(), which takes the same mutex.
        s.notes.clear();
    }
    const Result<QString> folder = FileHelper::getAppSupportDirZeltoL2();
    Result<> done = folder ? Result<>() : Result<>(folder.error());
    if (folder) {
        const QString path = QDir(*folder).filePath(QStringLiteral(".zeltoedge/config.toml"));
        note(QStringLiteral("Config file path: ") + path);
        // Looked up before the worker starts, so the patch uses one fixed URL even if the
        // configuration is reloaded meanwhile.
        const Result<QString> url = getUrl(QStringLiteral("Network.LocatorURL"));
        auto patch = [path, url]() -> Result<> {
            if (!QFile::exists(path))
                return fail(QStringLiteral("Config file does not exist: ") + path);
            const Result<QString> file = readUtf8(path);
            if (!file) return file.error();
            // Checked after the file, so a missing or unreadable file is reported ahead of a
            // missing URL.
            if (!url) return url.error();
            // Runs on the worker thread, one reason why the notes need the mutex.
            note(QStringLiteral("Target LocatorURL: ") + *url);
            return writeUtf8(path, updateLocatorUrl(*file, *url));
        };
        done = co_await async::runInWorker(std::move(patch));
        if (done) note(QStringLiteral("Config update completed."));
    }
    if (!done) {
        note(QStringLiteral("Error updating config: ") + done.error().message);
        note(QStringLiteral("Stack trace: TomlConfig::updateConfigToml"));
    }
    // A static reference: the logger is requested once, on the first run to get here.
    static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
    log.info(QStringLiteral("[TomlConfig] ") + logBuffer());
}

// Hands out a copy, so the caller can use it without the lock while new notes are added.
QString TomlConfig::logBuffer() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.notes;
}
