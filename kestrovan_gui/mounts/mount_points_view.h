#pragma once

// A list of mounts: a header row "HOST DIRECTORY" / "GUEST DIRECTORY" with a thin
// divider, then one row per mount (30 pixels, text size 16) with both paths on one line,
// shortened in the middle when too long, and, when editable, a delete button at the
// row's end. An empty list shows nothing.

#include "generated/protocol.h"

#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;

namespace kestrovan {

class ElidedLabel;

class MountPointsView : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        std::vector<MountInfo_MountPaths> mounts;
        bool editable = false;
        std::function<void(const MountInfo_MountPaths&)> onRemove;
    };

    explicit MountPointsView(Fields fields, QWidget* parent = nullptr);

    struct Row {
        ElidedLabel* source = nullptr;
        ElidedLabel* target = nullptr;
        QToolButton* remove = nullptr;  // only when editable
    };
    const std::vector<Row>& rows() const { return m_rows; }
    bool hasHeader() const { return m_hasHeader; }

private:
    Fields m_fields;
    std::vector<Row> m_rows;
    bool m_hasHeader = false;
};

}  // namespace kestrovan
