#pragma once

#include "models/node_models.h"

#include <QList>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The home page's device-information dialog: the ids, address, version and NAT type of
// this node as a grid of fields, the ids and the region copyable. At most one is being
// prepared or shown at a time.
class DialogDeviceInfo {
public:
    DialogDeviceInfo() = delete;

    static constexpr QSize kPanelSize{850, 530};
    static inline const QString kDialogName = QStringLiteral("device_info");

    // What the dialog shows, each value empty when unknown.
    struct Values {
        QString storageId;  // the storage node id
        QString pcdnId;     // the agent id
        QString area;
        QString version;
        QString ipv4;
        QString ipv6;
        QString nat;
    };
    struct Field {
        QString title;  // translated label
        QString value;
        bool copyable = false;
    };

    // Gathers the values under the loading overlay, then shows the dialog in the window of
    // `context`; completes when the dialog has closed. A call while another is preparing
    // or showing only logs. Any failure while gathering (the storage configuration not
    // loaded, say) removes the overlay and shows nothing.
    static QCoro::Task<> showDeviceStatusBottomSheet(QWidget* context);
    // Whether a dialog is being prepared or shown.
    static bool isBusy();

    // The values of the ids and the node record (none: every record value empty).
    static Values valuesOf(const QString& storageId, const QString& agentId,
                           const std::optional<NodeInfo>& node);
    // The seven fields in grid order: ZSS ID, PCDN ID, region, IPv4, version, IPv6, NAT.
    static QList<Field> buildDeviceItems(const Values& values);
    // 0 the public-network text, 1 to 4 "NAT1" to "NAT4", anything else "none".
    static QString getStatusText(int status);
    // No text or an empty one gives 0; otherwise the trimmed text as a whole number, 0
    // when it is none.
    static int safeParseNat(const std::optional<QString>& text);
    // The TCP and UDP parts present ("NAT1 TCP", "NAT3 UDP") joined by two blanks.
    static QString natLine(const QString& natTcp, const QString& natUdp);

    // Builds and shows the dialog of `fields`; null when there is no window.
    static class PanelDialog* showFields(const QList<Field>& fields, QWidget* context);
};
