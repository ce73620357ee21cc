// The API stand-in as a program, for the demo: fake_api [--port N] [--agent-archive ZIP]
#include "fake_api_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Exits with 2 when the archive cannot be read and with 1 when listening fails; otherwise it runs
// until the event loop ends. The archive is set before listen, so no client can fetch the default
// one first.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in of the maker's HTTPS API on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption archive(QStringLiteral("agent-archive"),
                                     QStringLiteral("ZIP served as the agent archive."),
                                     QStringLiteral("file"));
    parser.addOptions({port, archive});
    parser.process(app);

    FakeApiServer server;
    if (parser.isSet(archive)) {
        QFile file(parser.value(archive));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value(archive)));
            return 2;
        }
        server.setAgentArchive(file.readAll());
    }
    // A port text that is no number converts to 0, which lets the system pick a free port.
    if (!server.listen(static_cast<quint16>(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(parser.value(port)));
        return 1;
    }
    QObject::connect(&server, &FakeApiServer::requestReceived, [](const QString& path) {
        std::fprintf(stdout, "fake_api: %s\n", qPrintable(path));
        // Flushed after each line, because stdout into a pipe or file is block-buffered and a
        // script reading it would wait.
        std::fflush(stdout);
    });
    // Printed once listening has succeeded, so this line tells a script both that the server is
    // ready and which port it got.
    std::fprintf(stdout, "fake_api listening on %s (CA %s)\n", qPrintable(server.baseUrl()),
                 qPrintable(FakeApiServer::caCertificatePath()));
    std::fflush(stdout);
    return app.exec();
}
