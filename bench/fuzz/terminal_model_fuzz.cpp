// The terminal model fed with whatever a program in an instance prints: random bytes and
// escape sequences, resizes, keys, pastes and mouse reports, in any order. No crash or
// hang; the grid is always columns × rows, the scrollback within its 10,000 lines, the
// cursor and the damage on the screen, every cell a character or blank and every wide
// character followed by its right half; and a UTF-8 text split inside a character shows
// the same as the text fed whole.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "terminal/terminal_model.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <string>

namespace {

using kestrovan::TerminalCell;
using kestrovan::TerminalLine;
using kestrovan::TerminalModel;

// The model posts its `changed` to the event loop, so there has to be one.
void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "terminal_model_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

bool isCharacter(char32_t ch) { return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF); }

void checkLine(const TerminalModel& model, int line) {
    TerminalLine cells;
    model.lineCells(line, cells);
    FUZZ_CHECK(static_cast<int>(cells.size()) == model.columns());
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const TerminalCell& cell = cells[column];
        FUZZ_CHECK(isCharacter(cell.ch));
        FUZZ_CHECK(isCharacter(cell.combining));
        FUZZ_CHECK(cell.width <= 2);
        // The right half of a wide character follows its left half, on the same line.
        if (cell.width == 2 && column + 1 < cells.size())
            FUZZ_CHECK(cells[column + 1].isContinuation());
    }
}

void checkBounds(TerminalModel& model) {
    QCoreApplication::processEvents();  // the pending `changed`, with its damage
    const int columns = model.columns();
    const int rows = model.rows();
    FUZZ_CHECK(columns >= TerminalModel::kMinimumColumns && rows >= 1);
    const int history = model.scrollbackLines();
    FUZZ_CHECK(history >= 0 && history <= TerminalModel::kScrollbackLines);
    const QPoint cursor = model.cursor();
    FUZZ_CHECK(cursor.x() >= 0 && cursor.x() <= columns);  // past the last column: wrap pending
    FUZZ_CHECK(cursor.y() >= 0 && cursor.y() < rows);
    const TerminalModel::Damage& damage = model.damage();
    FUZZ_CHECK(damage.firstRow >= 0 && damage.firstRow <= damage.endRow);
    FUZZ_CHECK(damage.all || damage.endRow <= rows);
    for (int row = 0; row < rows; ++row) checkLine(model, history + row);
    if (history > 0) {
        checkLine(model, 0);
        checkLine(model, history - 1);
    }
}

// A UTF-8 text of printable characters of every length (one to four bytes, wide ones
// among them) made from the input's bytes.
std::string utf8Text(std::string_view bytes) {
    static constexpr char32_t kBases[] = {0x41, 0xE9, 0x4F60, 0x1F600, 0x3B1, 0x5D0};
    QString text;
    for (std::size_t i = 0; i + 1 < bytes.size() && text.size() < 512; i += 2) {
        const auto pick = static_cast<unsigned char>(bytes[i]);
        const auto offset = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t ch = kBases[pick % std::size(kBases)] + offset % 26;
        text += QString::fromUcs4(&ch, 1);
    }
    return text.toStdString();
}

// Fed whole or split in the middle of each multi-byte character it holds: the same screen.
void checkSplitCharacters(std::string_view bytes, int columns, int rows) {
    const std::string text = utf8Text(bytes);
    if (text.empty()) return;
    TerminalModel whole;
    TerminalModel split;
    whole.resize(columns, rows);
    split.resize(columns, rows);
    whole.feed(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    std::size_t from = 0;
    for (std::size_t at = 1; at < text.size(); ++at) {
        // A continuation byte: the cut falls inside a character.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) continue;
        split.feed(QByteArray(text.data() + from, static_cast<qsizetype>(at - from)));
        from = at;
    }
    split.feed(QByteArray(text.data() + from, static_cast<qsizetype>(text.size() - from)));
    FUZZ_CHECK(whole.scrollbackLines() == split.scrollbackLines());
    FUZZ_CHECK(whole.cursor() == split.cursor());
    for (int row = 0; row < rows; ++row) FUZZ_CHECK(whole.rowText(row) == split.rowText(row));
}

}  // namespace

// The input: a choice byte for the split check's size, then steps separated by 0 bytes;
// each step's first byte picks what it does with the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    FuzzInput input(data, size);
    const unsigned char shape = input.choice();
    {
        const std::string_view text = FuzzInput(data, size).rest();
        checkSplitCharacters(text.substr(std::min<std::size_t>(1, text.size())), 1 + shape % 90,
                             1 + shape / 16);
    }

    TerminalModel model;
    QByteArray answers;
    QObject::connect(&model, &TerminalModel::input, [&](const QByteArray& bytes) {
        answers += bytes;
        if (answers.size() > 1 << 20) answers.clear();
    });
    model.setCellPixelSize(QSize(8, 16));
    for (int step = 0; step < 256 && !input.rest().empty(); ++step) {
        std::string_view part = input.next();
        if (part.empty()) continue;
        const auto op = static_cast<unsigned char>(part.front());
        part.remove_prefix(1);
        const auto at = [&](std::size_t i) {
            return i < part.size() ? static_cast<unsigned char>(part[i]) : 0;
        };
        switch (op % 8) {
            case 0:  // a resize, sizes below 1 included
                model.resize(int(at(0) % 250) - 2, int(at(1) % 100) - 2);
                FUZZ_CHECK(model.columns() ==
                           std::max(int(at(0) % 250) - 2, TerminalModel::kMinimumColumns));
                FUZZ_CHECK(model.rows() == std::max(int(at(1) % 100) - 2, 1));
                break;
            case 1:  // a key with modifiers
                model.sendKey(static_cast<TerminalModel::Key>(at(0) % 26),
                              Qt::KeyboardModifiers::fromInt(int(at(1) & 0x0E) << 24));
                break;
            case 2:  // typed or pasted text
                if (at(0) & 1)
                    model.paste(QString::fromUtf8(part.data(), qsizetype(part.size())));
                else
                    model.sendText(QString::fromUtf8(part.data(), qsizetype(part.size())),
                                   Qt::KeyboardModifiers::fromInt(int(at(0) & 0x0E) << 24));
                break;
            case 3:  // the mouse, on and off the screen
                model.sendMouseButton(int(at(0)) - 8, int(at(1)) - 8, at(2) % 7, at(3) & 1,
                                      Qt::NoModifier);
                model.sendMouseMove(int(at(4)) - 8, int(at(5)) - 8, Qt::NoModifier);
                break;
            case 4:
                model.setFocused(at(0) & 1);
                break;
            default:  // output, in one piece or byte by byte
                // Chunks come as byte arrays (ended by a 0 byte), as the session sends them.
                if (op & 0x80) {
                    for (const char byte : part) model.feed(QByteArray(1, byte));
                } else {
                    model.feed(QByteArray(part.data(), qsizetype(part.size())));
                }
                break;
        }
        checkBounds(model);
    }
    return 0;
}
