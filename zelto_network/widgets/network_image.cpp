/*
 * Fetches pictures over https, decodes them in a worker at a limited width and paints them in a
 * view. A load tries the in-memory map, then the disk if asked to, then the network, and a picture
 * found further down is put into the map. The view checks the map in its constructor and starts a
 * fetch only on a miss. When the fetch returns and the view still exists, settle() moves it from
 * loading to shown or failed.
 */
#include "widgets/network_image.h"

#include "common/view_guard.h"
#include "network/http_client_utils.h"
#include "services/api_service.h"
#include "styles/app_colors.h"
#include "utils/async.h"
#include "widgets/loading_widget.h"
#include "widgets/picture_disk_cache.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace {

// One map for the whole process, created on first use. QHash does no locking, so it is used
// outside the worker lambdas only.
QHash<QString, QImage>& kept() {
    static QHash<QString, QImage> images;
    return images;
}

// The width is part of the key, so one address decoded at 100 and at 200 gives two entries. The
// number holds no space, so the first space always ends it.
QString keyOf(const QString& url, int maxWidth) {
    return QString::number(maxWidth) + QLatin1Char(' ') + url;
}

std::optional<QImage> decode(const QByteArray& bytes, int maxWidth) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Scaling is set before read(), so a large picture need not be handed back at full size first.
    // With a limit of 800, 4000x3000 becomes 800x600; for 5000x2 the integer division gives 0,
    // which qMax raises to 1. Narrower pictures are not enlarged.
    if (size.isValid() && size.width() > maxWidth)
        reader.setScaledSize(QSize(maxWidth, qMax(1, size.height() * maxWidth / size.width())));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

// A framed landscape; torn across its middle when `broken`.
void paintPictureSign(QPainter& painter, const QRectF& area, bool broken, QColor color) {
    // The sign takes 60% of the shorter side, at most 30 px: an area of 100x40 gives a frame 24
    // wide and 19.2 high.
    const qreal side = qMin<qreal>(30, qMin(area.width(), area.height()) * 0.6);
    const QRectF frame(area.center() - QPointF(side / 2, side * 0.4), QSizeF(side, side * 0.8));
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 3, 3);
    QPainterPath hills;
    hills.moveTo(frame.left() + 3, frame.bottom() - 3);
    hills.lineTo(frame.left() + side * 0.35, frame.top() + side * 0.4);
    hills.lineTo(frame.left() + side * 0.55, frame.top() + side * 0.55);
    hills.lineTo(frame.left() + side * 0.7, frame.top() + side * 0.45);
    hills.lineTo(frame.right() - 3, frame.bottom() - 3);
    painter.drawPath(hills);
    painter.drawEllipse(QPointF(frame.right() - side * 0.25, frame.top() + side * 0.22), 2, 2);
    if (!broken) return;
    // The tear is a thick slanted stroke laid over the finished drawing, running 2 px past the
    // frame at both ends.
    painter.setPen(QPen(AppColors::darkBackground, 3));
    painter.drawLine(QPointF(frame.left() + side * 0.4, frame.top() - 2),
                     QPointF(frame.left() + side * 0.6, frame.bottom() + 2));
}

}  // namespace

std::optional<QImage> NetworkImageCache::cached(const QString& url, int maxWidth) {
    const auto found = kept().constFind(keyOf(url, maxWidth));
    if (found == kept().cend()) return std::nullopt;
    return *found;
}

bool NetworkImageCache::isFetchable(const QString& url) {
    // Strict parsing refuses a malformed address instead of repairing it. load() parses in the
    // same mode, so what was checked is what is requested.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() &&
           parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

// The address is taken by value because the coroutine goes on after the caller's expression has
// ended; a reference could dangle across a co_await.
QCoro::Task<std::optional<QImage>> NetworkImageCache::load(QString url, int maxWidth,
                                                           Keeping keeping) {
    if (std::optional<QImage> image = cached(url, maxWidth)) co_return image;
    if (!isFetchable(url)) co_return std::nullopt;
    const bool onDisk = keeping == Keeping::onDisk;
    if (onDisk) {
        auto reading =
            async::runInWorker([url, maxWidth] { return PictureDiskCache::read(url, maxWidth); });
        std::optional<QImage> fromDisk = co_await std::move(reading);
        // A miss on disk is not a failure; the load goes on to the network.
        if (fromDisk) {
            kept().insert(keyOf(url, maxWidth), *fromDisk);
            co_return fromDisk;
        }
    }
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(url, QUrl::StrictMode));
    auto sending = ApiService::client().send(std::move(exchange));
    const HttpReply reply = co_await std::move(sending);
    // Nothing is stored on this path, so a later load of the same address tries again.
    if (reply.failure || reply.status != 200) co_return std::nullopt;
    // Decoding and the disk write share one worker job, which keeps both off the calling thread.
    // The lambda owns copies of all it uses, and only a picture that decoded is written.
    auto decoding = async::runInWorker([bytes = reply.body, url, maxWidth, onDisk] {
        std::optional<QImage> image = decode(bytes, maxWidth);
        if (image && onDisk) PictureDiskCache::write(url, maxWidth, *image);
        return image;
    });
    std::optional<QImage> image = co_await std::move(decoding);
    if (image) kept().insert(keyOf(url, maxWidth), *image);
    co_return image;
}

NetworkImageView::NetworkImageView(QString url, int decodeWidth, Placeholder placeholder,
                                   QWidget* parent, NetworkImageCache::Keeping keeping)
    : QWidget(parent),
      _url(std::move(url)),
      _decodeWidth(decodeWidth),
      _placeholder(placeholder),
      _keeping(keeping) {
    // A picture already in memory is shown from the first paint, with no spinner and no coroutine.
    if (std::optional<QImage> image = NetworkImageCache::cached(_url, _decodeWidth)) {
        _image = *image;
        _state = State::shown;
        return;
    }
    if (_placeholder == Placeholder::spinner) _spinner = new LoadingWidget(12, 2, this);
    async::fireAndForget(fetch(), QStringLiteral("NetworkImageView.fetch"));
}

QCoro::Task<> NetworkImageView::fetch() {
    // The image is the cache's: it is kept when the view has gone, and only shown here.
    async::ViewGuard<NetworkImageView> view(this, QStringLiteral("network image ") + _url);
    auto loading = NetworkImageCache::load(_url, _decodeWidth, _keeping);
    std::optional<QImage> image = co_await std::move(loading);
    if (NetworkImageView* shown = view.land()) shown->settle(std::move(image));
}

void NetworkImageView::settle(std::optional<QImage> image) {
    _state = image ? State::shown : State::failed;
    if (image) _image = std::move(*image);
    // Cleared after deletion because resizeEvent() tests the pointer.
    delete _spinner;
    _spinner = nullptr;
    update();
}

void NetworkImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The spinner is in no layout, so it is centred here by hand.
    if (_spinner)
        _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void NetworkImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // Rounds the corners of whatever is drawn below, the placeholders included.
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(clip);
    const QColor sign(0x9E, 0x9E, 0x9E);
    switch (_state) {
        case State::shown: {
            // Cropped to fill, centred.
            const QSizeF scaled =
                QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            // One side fits and the other overhangs equally at both ends: a 400x200 picture in a
            // 100x100 view is drawn 200x100 from x = -50, so 50 px are cut off left and right.
            const QRectF target(
                QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, _image);
            break;
        }
        case State::loading:
            // For the spinner nothing is painted here; the child widget shows itself.
            if (_placeholder == Placeholder::pictureSign) {
                painter.fillRect(rect(), QColor(0xD6, 0xD6, 0xD6));
                paintPictureSign(painter, rect(), false, QColor(0x8A, 0x8A, 0x8A));
            }
            break;
        case State::failed:
            painter.fillRect(rect(), QColor(0x2A, 0x2A, 0x2A));
            paintPictureSign(painter, rect(), true, sign);
            break;
    }
}
