#pragma once

#include "config/toml_config.h"
#include "platform/known_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Temporary known folders for one test: the application-support folder with the work
// folder in it, the documents folder and the install folder; the asset configuration
// with the agent's server addresses. The earlier folders come back afterwards.
class NodeFolders {
public:
    NodeFolders() : _previous(KnownFolders::current()) {
        QDir().mkpath(work());
        QDir().mkpath(install());
        QDir().mkpath(_root.path() + QStringLiteral("/documents"));
        KnownFolders::setCurrent(
            {appSupport(), _root.path() + QStringLiteral("/documents"), install()});
        TomlConfig::loadText(
            QStringLiteral("[Network]\nWebServerURLT4 = \"https://web.example.test\"\n"
                           "AgentServerURLT4 = \"https://agent.example.test\"\n"));
    }
    ~NodeFolders() {
        TomlConfig::unload();
        KnownFolders::setCurrent(_previous);
    }

    QString appSupport() const { return _root.path() + QStringLiteral("/support"); }
    QString work() const { return appSupport() + QStringLiteral("/zelto_network_agent"); }
    QString install() const { return _root.path() + QStringLiteral("/install"); }
    QString plainLog() const { return appSupport() + QStringLiteral("/logs/app_logs.log"); }

    // The plain log's messages, without the time and level in front.
    // The messages of the plain-text log, without its once-per-process "init" line.
    QStringList plainLogMessages() const {
        QFile file(plainLog());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly)) return messages;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            const QString message = colon >= 0 ? line.mid(colon + 2) : line;
            // The log's own first line comes from whichever test of the process wrote first.
            if (message != QStringLiteral("init")) messages << message;
        }
        return messages;
    }

    // pellisk.exe in the work folder, the real scanner.
    void installScanner() const {
        QFile::remove(work() + QStringLiteral("/pellisk.exe"));
        QFile::copy(QStringLiteral(PELLISK_PROGRAM), work() + QStringLiteral("/pellisk.exe"));
    }
    // A batch script in the work folder's apps folder.
    void addScript(const QString& name, const QByteArray& content) const {
        QDir().mkpath(work() + QStringLiteral("/apps"));
        QFile file(work() + QStringLiteral("/apps/") + name);
        if (file.open(QIODevice::WriteOnly)) file.write(content);
    }

private:
    QTemporaryDir _root;
    KnownFolders _previous;
};
