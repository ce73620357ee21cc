/*
 * Builds the whole list once, in the constructor, from the given fields; there is no update, so a
 * changed list needs a new view. The rows are kept for the owner, which can reach the delete
 * buttons through them, and a click hands the row's mount to onRemove.
 */
#include "mounts/mount_points_view.h"

#include "controls/divider.h"
#include "mounts/elided_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace kestrovan {

namespace {

constexpr int kMountRowHeight = 30;
constexpr int kMountColumnGap = 24;

QLabel* headerText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: black; font-weight: bold;"));
    return label;
}

ElidedLabel* pathText(const std::string& path, QWidget* parent) {
    auto* label = new ElidedLabel(QString::fromStdString(path), parent);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    label->setFixedHeight(kMountRowHeight);
    return label;
}

}  // namespace

MountPointsView::MountPointsView(Fields fields, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("mount-points"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kMountColumnGap);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Without mounts the view keeps an empty grid, no rows and hasHeader() false.
    if (m_fields.mounts.empty()) return;
    m_hasHeader = true;
    // The delete button sits in the guest column, so that both columns line up with the
    // mount editor's halves below the list.
    const int columns = 2;
    grid->addWidget(headerText(QStringLiteral("HOST DIRECTORY"), this), 0, 0);
    grid->addWidget(headerText(QStringLiteral("GUEST DIRECTORY"), this), 0, 1);
    grid->addWidget(divider(this), 1, 0, 1, columns);
    int line = 2;
    for (const MountInfo_MountPaths& mount : m_fields.mounts) {
        Row row;
        row.source = pathText(mount.source_path(), this);
        row.target = pathText(mount.target_path(), this);
        grid->addWidget(row.source, line, 0);
        auto* guest = new QHBoxLayout;
        guest->setContentsMargins(0, 0, 0, 0);
        // The path takes the spare width and the button keeps its own, so a long path is shortened
        // instead of pushing the button out.
        guest->addWidget(row.target, 1);
        grid->addLayout(guest, line, 1);
        if (m_fields.editable) {
            row.remove = new QToolButton(this);
            row.remove->setObjectName(QStringLiteral("mount-remove"));
            row.remove->setIcon(QIcon(QStringLiteral(":/kestrovan/assets/delete.svg")));
            row.remove->setIconSize(QSize(18, 18));
            row.remove->setAutoRaise(true);
            row.remove->setCursor(Qt::PointingHandCursor);
            row.remove->setToolTip(QStringLiteral("Remove mount"));
            // The mount is captured as a copy, so the click does not depend on the loop's
            // reference.
            connect(row.remove, &QToolButton::clicked, this, [this, mount] {
                if (m_fields.onRemove) m_fields.onRemove(mount);
            });
            guest->addWidget(row.remove);
        }
        grid->addWidget(divider(this), line + 1, 0, 1, columns);
        // One row per mount in the given order, so an index into rows() is also an index into the
        // mounts; remove stays null when the list is not editable.
        m_rows.push_back(row);
        line += 2;
    }
}

}  // namespace kestrovan
