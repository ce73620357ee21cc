#pragma once

// The General section of an instance page: state, image, the two addresses, the
// creation time (UTC, "yyyy-MM-dd HH:mm:ss") and the uptime, as labelled figures laid
// out left to right and wrapped onto further lines as the width requires.

#include "providers.h"
#include "vm_providers.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace kestrovan {

class VmStat;
class VmStatusIcon;

// The creation time as the section shows it: 1970-01-01 00:00:00 when there is none.
QString createdText(const DetailedInfoItem& item);

class GeneralDetails : public QWidget {
    Q_OBJECT

public:
    GeneralDetails(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    // The text a figure shows; the STATE figure gives its state text.
    QString figure(const QString& label) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    int place(int width, bool move) const;

    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<FlagCell> m_launching;
    QLabel* m_heading = nullptr;
    VmStatusIcon* m_status = nullptr;
    QList<VmStat*> m_stats;
    QHash<QString, QLabel*> m_texts;
};

}  // namespace kestrovan
