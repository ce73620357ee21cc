// A bare Qt window of the node client's size, titled and centred like it, that reports
// its first painted frame: the peer of the client's first painted home page in
// bench/startup/run.sh.
#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x11, 0x11, 0x11));
        if (!_painted) {
            _painted = true;
            qInfo().noquote() << "[BareWindow] first frame painted";
        }
    }

private:
    bool _painted = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Zelto Network"));
    window.setFixedSize(1400, 788);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - QPoint(700, 394));
    }
    window.show();
    return app.exec();
}
