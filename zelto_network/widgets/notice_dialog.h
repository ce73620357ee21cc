#pragma once

#include "models/notice_models.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

class PanelDialog;
class QWidget;

// The home page's notice dialog: the notices in their order, each name green while the
// notice is valid and white from the start of its last day, with its creation day at the
// right; a tap opens its web link. One at a time: a request while one is open does nothing.
class DialogNotice {
public:
    DialogNotice() = delete;

    static constexpr int kPanelWidth = 423;
    // The name's colour while a notice is valid; expired ones are white.
    static inline const QColor kValidColor{0x3D, 0xDC, 0x84};
    static inline const QString kDialogName = QStringLiteral("notice_list");

    // The home page's bell: the dialog over the notice controller's current notices (none
    // when it is not registered), in the window of `context`.
    static PanelDialog* show(QWidget* context);
    // Opens the dialog over `notices`, read now, in the window of `context`; null when
    // one is open already or there is no window.
    static PanelDialog* show(const QList<NoticeItemBean>& notices, QWidget* context);
    // The open dialog, or null.
    static PanelDialog* current();

    // The day of `time` as yyyy-MM-dd in the zone it was given in; empty when it is no
    // time.
    static QString parseTime(const QDateTime& time);
    // True for an empty or unreadable day, and once the present moment is past the start
    // of that day (local time).
    static bool isExpired(const QString& day);
};
