/*
 * Qt takes a plain function pointer as its handler, so the lambda can capture nothing and the
 * lines go to a static list shared by all instances. Each new instance empties that list, and its
 * end restores the previous handler.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the lines written to Qt's debug console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        lines().clear();
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    ~ConsoleCapture() { qInstallMessageHandler(_previous); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    int count(const QString& line) const { return static_cast<int>(lines().count(line)); }

private:
    QtMessageHandler _previous;
};
