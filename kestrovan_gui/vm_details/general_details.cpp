/*
 * Fills the labelled figures of an instance's general data and lays them out by hand. The
 * constructor builds the figures and ties refresh() to the info cell and the launching flag, so a
 * change in either one rewrites the texts. place() walks the figures in one loop, either only
 * measuring for heightForWidth() or also moving them for resizeEvent(), so both arrive at the same
 * height.
 */
#include "vm_details/general_details.h"

#include "views/vm_status_icon.h"
#include "vm_details/vm_stat.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>

namespace kestrovan {

namespace {

constexpr int kStatHeight = 50;
constexpr int kHeadingGap = 16;
constexpr int kRowGap = 16;
constexpr int kStatColumnGap = 24;

}  // namespace

QString createdText(const DetailedInfoItem& item) {
    // Seconds and nanoseconds are folded into milliseconds: 86400 s and 500000000 ns give
    // 86400500, shown as 1970-01-02 00:00:00.
    const google::protobuf::Timestamp& stamp = item.instance_info().creation_timestamp();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        stamp.seconds() * 1000 + stamp.nanos() / 1000000, QTimeZone::utc());
    // A fixed locale keeps the digits the same whatever the system language.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

GeneralDetails::GeneralDetails(ProviderContainer& container, const QString& name, QWidget* parent)
    : QWidget(parent),
      m_info(vmInfoProvider(container, name)),
      m_launching(isLaunchingProvider(container, name)) {
    setObjectName(QStringLiteral("general-details"));
    m_heading = new QLabel(QStringLiteral("General"), this);
    QFont headingFont = m_heading->font();
    headingFont.setPixelSize(24);
    m_heading->setFont(headingFont);
    m_status = new VmStatusIcon;
    m_stats.append(new VmStat(QStringLiteral("STATE"), m_status, 100, kStatHeight, this));
    const std::pair<const char*, int> texts[] = {
        {"IMAGE", 150}, {"PRIVATE IP", 150}, {"PUBLIC IP", 150}, {"CREATED", 140}, {"UPTIME", 300}};
    for (const auto& [label, width] : texts) {
        auto* text = new QLabel;
        // The daemon's texts, shown as they are: never read as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_texts.insert(QString::fromLatin1(label), text);
        m_stats.append(new VmStat(QString::fromLatin1(label), text, width, kStatHeight, this));
    }
    connect(m_info.get(), &CellBase::changed, this, &GeneralDetails::refresh);
    connect(m_launching.get(), &CellBase::changed, this, &GeneralDetails::refresh);
    refresh();
}

void GeneralDetails::refresh() {
    const DetailedInfoItem& item = m_info->get();
    m_status->setStatus(statusOf(item), m_launching->get());
    const auto& ipv4 = item.instance_info().ipv4();
    auto address = [&](int index) {
        // Addresses are taken by position. With a single address, index 1 gives "-" instead of
        // reading past the list.
        return ipv4.size() > index ? QString::fromStdString(ipv4.Get(index)) : QStringLiteral("-");
    };
    // The keys must match the labels used in the constructor: operator[] inserts a null pointer
    // for an unknown key, and setText() would then be called on it.
    m_texts[QStringLiteral("IMAGE")]->setText(
        QString::fromStdString(item.instance_info().current_release()));
    m_texts[QStringLiteral("PRIVATE IP")]->setText(address(0));
    m_texts[QStringLiteral("PUBLIC IP")]->setText(address(1));
    m_texts[QStringLiteral("CREATED")]->setText(createdText(item));
    m_texts[QStringLiteral("UPTIME")]->setText(
        QString::fromStdString(item.instance_info().uptime()));
}

QString GeneralDetails::figure(const QString& label) const {
    if (label == QLatin1String("STATE")) return m_status->text();
    const QLabel* text = m_texts.value(label);
    return text ? text->text() : QString();
}

int GeneralDetails::place(int width, bool move) const {
    const int headingHeight = m_heading->sizeHint().height();
    if (move) m_heading->setGeometry(0, 0, width, headingHeight);
    int x = 0;
    int y = headingHeight + kHeadingGap;
    // Every figure is as tall as the others, grown with the text size.
    const int rowHeight = m_stats.isEmpty() ? 0 : m_stats.front()->height();
    for (VmStat* stat : m_stats) {
        // The x > 0 test keeps a figure wider than the whole row from leaving an empty line above
        // it. At width 600, with figures exactly 100, 150, 150, 150, 140 and 300 wide, PUBLIC IP
        // would end at 472 + 150 = 622 and so opens line two, and UPTIME, at 338 + 300 = 638,
        // opens line three.
        if (x > 0 && x + stat->width() > width) {
            x = 0;
            y += rowHeight + kRowGap;
        }
        if (move) stat->move(x, y);
        x += stat->width() + kStatColumnGap;
    }
    return y + rowHeight;
}

int GeneralDetails::heightForWidth(int width) const { return place(width, false); }

QSize GeneralDetails::sizeHint() const { return {600, heightForWidth(600)}; }

void GeneralDetails::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The minimum height follows the wrapped rows, so a parent layout does not squeeze out the
    // lower ones.
    setMinimumHeight(place(width(), true));
}

}  // namespace kestrovan
