/*
 * Registers itself as Qt's process-wide handler for http and https, so opened URLs arrive, by slot
 * name, in a list; both handlers are unset before the recorder goes.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Records the links the panels open instead of starting a browser.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    LinkRecorder() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~LinkRecorder() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
