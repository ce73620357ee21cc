#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// Pictures fetched by address through the client's one HTTP client, decoded at most
// `maxWidth` pixels wide (so that a large photo costs little memory) and kept for the
// run, so that a rebuilt view shows them at once; those kept on disk as well are not
// fetched again in a later run (PictureDiskCache). A failed fetch is not kept. The
// addresses come from the server: only https ones are fetched (no picture travels in
// clear, and no other scheme, "file" above all, makes the client read anything else).
class NetworkImageCache {
public:
    NetworkImageCache() = delete;

    enum class Keeping { forTheRun, onDisk };

    // Whether `url` is one that is fetched: https with a host.
    static bool isFetchable(const QString& url);
    // The picture, or nothing when it cannot be fetched or decoded.
    static QCoro::Task<std::optional<QImage>> load(QString url, int maxWidth,
                                                   Keeping keeping = Keeping::forTheRun);
    static std::optional<QImage> cached(const QString& url, int maxWidth);
};

// A picture shown from its address, cropped to fill the view: a placeholder while it
// loads and a broken-picture sign when it cannot be had.
class NetworkImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, shown, failed };
    // What shows while loading: a spinner, or a light grey box with a picture sign.
    enum class Placeholder { spinner, pictureSign };

    NetworkImageView(QString url, int decodeWidth, Placeholder placeholder,
                     QWidget* parent = nullptr,
                     NetworkImageCache::Keeping keeping = NetworkImageCache::Keeping::forTheRun);

    const QString& url() const { return _url; }
    State state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> fetch();
    void settle(std::optional<QImage> image);

    QString _url;
    int _decodeWidth;
    Placeholder _placeholder;
    NetworkImageCache::Keeping _keeping;
    State _state = State::loading;
    QImage _image;
    QWidget* _spinner = nullptr;
};
