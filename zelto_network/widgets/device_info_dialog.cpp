/*
 * Collects the ids and the node record of this machine and shows them as boxes in a fixed-size
 * panel. showDeviceStatusBottomSheet drives the path: gather reads the ids and fetches the record,
 * valuesOf flattens them, buildDeviceItems turns them into labelled fields and showFields opens
 * the panel built from those. The shared busy flag is taken before the first wait and has to be
 * given back on each way out, or the dialog could not be opened again.
 */
#include "widgets/device_info_dialog.h"

#include "common/task_owner.h"
#include "config/daemon_config.h"
#include "l10n/translation.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "utils/console.h"
#include "utils/file_logger.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/close_cross_button.h"
#include "widgets/emoji_text.h"
#include "widgets/loading_indicator.h"
#include "widgets/panel_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One flag for the whole process, handed out by reference so that callers both read and set it. It
// has no lock, so keep its use to one thread.
bool& busy() {
    static bool guard = false;
    return guard;
}

// `text` with a zero-width space after each character, so that a long id wraps inside its
// box instead of running out of it; copying takes the field's own value.
QString breakableAnywhere(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out += c;
        // A space between the halves of a surrogate pair would break one character into two
        // invalid ones, so it waits for the low half.
        if (!c.isHighSurrogate()) out += QChar(0x200B);
    }
    return out;
}

// One field of the grid: its label over its value, a clipboard mark and a hand cursor
// when it can be copied, drawn lighter under the pointer.
class DeviceFieldBox : public QWidget {
public:
    DeviceFieldBox(const DialogDeviceInfo::Field& field, QWidget* parent)
        : QWidget(parent), _field(field) {
        setObjectName(QStringLiteral("deviceField"));
        // Makes Qt repaint on enter and leave, which paintEvent needs for its underMouse colour.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(84);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 14, 20, 14);
        layout->setSpacing(8);
        auto* title = new QLabel(field.title, this);
        title->setObjectName(QStringLiteral("fieldTitle"));
        AppTextStyles::textStyle12gray.applyTo(title);
        layout->addWidget(title);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* value = new QLabel(breakableAnywhere(field.value), this);
        value->setObjectName(QStringLiteral("fieldValue"));
        AppTextStyles::textStyle15.applyTo(value);
        value->setWordWrap(true);
        // With the width ignored, the column decides how wide the value is and the text wraps to
        // it; the label's own hint could otherwise make one column wider than the other.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(value, 1);
        if (field.copyable) {
            QLabel* mark = toEmojiText(QStringLiteral("\U0001F4CB"), 16, this);
            mark->setObjectName(QStringLiteral("copyMark"));
            line->addWidget(mark, 0, Qt::AlignRight | Qt::AlignVCenter);
            setCursor(Qt::PointingHandCursor);
        }
        layout->addLayout(line);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(underMouse() ? QColor(0x2C, 0x2C, 0x2C) : QColor(0x22, 0x22, 0x22));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || !_field.copyable) return;
        AppHelper::onCopy(window(), _field.title, _field.value);
    }

private:
    DialogDeviceInfo::Field _field;
};

QWidget* buildDeviceInfoPanel(const QList<DialogDeviceInfo::Field>& fields, QWidget* parent) {
    auto* panel = new QWidget(parent);
    AppTheme::makeDarkPanel(panel, QStringLiteral("deviceInfoPanel"));
    panel->setFixedSize(DialogDeviceInfo::kPanelSize);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(32, 24, 32, 28);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(l10n::text(QStringLiteral("index_deviceInfo")), panel);
    title->setObjectName(QStringLiteral("deviceInfoTitle"));
    AppTextStyles::textStyle15.withSize(20).withWeight(600).applyTo(title);
    bar->addWidget(title, 1);
    CloseCrossButton* close = PanelDialog::closeMark(panel, 18, QStringLiteral("deviceInfoClose"));
    bar->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(bar);
    layout->addSpacing(22);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    // Two columns filled row by row: index 4 lands in row 2, column 0, and a seventh field stands
    // alone in the fourth row.
    for (int i = 0; i < fields.size(); ++i)
        grid->addWidget(new DeviceFieldBox(fields[i], panel), i / 2, i % 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* hint = new QLabel(l10n::text(QStringLiteral("vpn_des_tip")), panel);
    hint->setObjectName(QStringLiteral("deviceInfoHint"));
    AppTextStyles::textStyle12gray.applyTo(hint);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    return panel;
}

// The values gathered, or why they could not be.
QCoro::Task<Result<DialogDeviceInfo::Values>> gather() {
    GlobalService* global = Registry::instance().find<GlobalService>();
    if (!global) co_return fail("the run state is not registered");
    // Copied before the wait, as the node id is below, so that the later lines do not depend on
    // what the service or the configuration holds by then.
    const QString agentId = global->agentId;
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) co_return config.error();
    const QString nodeId = (*config)->nodeId();
    std::optional<NodeInfo> node;
    if (!agentId.isEmpty()) {
        auto fetching = ApiService::fetchNodeInfo(agentId);
        const Result<std::optional<NodeInfo>> fetched = co_await std::move(fetching);
        // A failed lookup is not an error here: `node` stays empty and the dialog shows the ids
        // alone. Only a missing run state or configuration ends the gathering with an error.
        if (fetched) node = *fetched;
    }
    printToConsole(QStringLiteral("DialogDeviceInfo nodeId: ") + nodeId);
    printToConsole(QStringLiteral("DialogDeviceInfo agentId: ") + agentId);
    printToConsole(QStringLiteral("DialogDeviceInfo nodeInfo: ") +
                   (node ? node->toString() : QStringLiteral("null")));
    co_return DialogDeviceInfo::valuesOf(nodeId, agentId, node);
}

}  // namespace

bool DialogDeviceInfo::isBusy() { return busy(); }

QCoro::Task<> DialogDeviceInfo::showDeviceStatusBottomSheet(QWidget* context) {
    FileLogger::log(QStringLiteral("showDeviceStatusBottomSheet ") +
                    (busy() ? QStringLiteral("busy") : QStringLiteral("idle")));
    if (busy()) co_return;
    // Set before the first co_await, so that a second call during the fetch meets the test above.
    busy() = true;
    const QPointer<QWidget> anchor(context);
    LoadingIndicator overlay;
    overlay.show(context, QStringLiteral("loading"));
    auto gathering = gather();
    const Result<Values> values = co_await std::move(gathering);
    overlay.hide();
    // `anchor` turns null if the widget is destroyed during the wait, and `context` is by now only
    // compared with null. A call that began without a context goes on, while one whose widget has
    // vanished ends without a dialog.
    if (!values || (context && !anchor)) {
        if (!values) printToConsole(QStringLiteral("DialogDeviceInfo: ") + values.error().message);
        busy() = false;
        co_return;
    }
    PanelDialog* dialog = showFields(buildDeviceItems(*values), anchor);
    // Without a dialog there is no closed signal to wait for, so the flag is released here.
    if (!dialog) {
        busy() = false;
        co_return;
    }
    auto closing = async::nextSignal(dialog, &PanelDialog::closed);
    co_await closing;
    busy() = false;
}

DialogDeviceInfo::Values DialogDeviceInfo::valuesOf(const QString& storageId,
                                                    const QString& agentId,
                                                    const std::optional<NodeInfo>& node) {
    Values values;
    values.storageId = storageId;
    values.pcdnId = agentId;
    // The ids do not come from the record, so they are filled in first and kept when there is
    // none.
    if (!node) return values;
    values.area = node->location;
    values.version = node->appVer;
    values.ipv4 = node->ipv4;
    values.ipv6 = node->ipv6;
    values.nat = natLine(node->natTcp, node->natUdp);
    return values;
}

QList<DialogDeviceInfo::Field> DialogDeviceInfo::buildDeviceItems(const Values& values) {
    const auto field = [](const char* key, const QString& value, bool copyable) {
        return Field{l10n::text(QString::fromLatin1(key)), value, copyable};
    };
    // The order decides the place in the two-column grid: even positions go left (ZSS ID, region,
    // version, NAT), odd ones right (PCDN ID, IPv4, IPv6). A field inserted in the middle moves
    // those after it to the other column.
    return {
        field("ZSS ID", values.storageId, true),
        field("PCDN ID", values.pcdnId, true),
        field("dg_deviceInfo_region", values.area, true),
        field("dg_deviceInfo_ipv4", values.ipv4, false),
        field("dg_deviceInfo_version", values.version, false),
        field("dg_deviceInfo_ipv6", values.ipv6, false),
        field("dg_deviceInfo_nat", values.nat, false),
    };
}

QString DialogDeviceInfo::getStatusText(int status) {
    if (status == 0) return l10n::text(QStringLiteral("publicNetwork"));
    if (status >= 1 && status <= 4) return QStringLiteral("NAT%1").arg(status);
    return QStringLiteral("none");
}

int DialogDeviceInfo::safeParseNat(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return 0;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString DialogDeviceInfo::natLine(const QString& natTcp, const QString& natUdp) {
    QStringList parts;
    // Emptiness is tested here because safeParseNat turns an empty text into 0, which would print
    // as the public network. With "3" for TCP and "7" for UDP the line reads "NAT3 TCP  none UDP";
    // with UDP empty it is just "NAT3 TCP".
    if (!natTcp.isEmpty()) parts << getStatusText(safeParseNat(natTcp)) + QStringLiteral(" TCP");
    if (!natUdp.isEmpty()) parts << getStatusText(safeParseNat(natUdp)) + QStringLiteral(" UDP");
    return parts.join(QStringLiteral("  "));
}

// The lambda holds `fields` by reference and showDeviceStatusBottomSheet passes a temporary list,
// so the panel has to be built before open returns. Each box keeps its own copy of its field for
// later clicks.
PanelDialog* DialogDeviceInfo::showFields(const QList<Field>& fields, QWidget* context) {
    return PanelDialog::open(context, kDialogName,
                             [&](QWidget* parent) { return buildDeviceInfoPanel(fields, parent); });
}
