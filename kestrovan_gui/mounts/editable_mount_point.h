#pragma once

// The mount editor: a host directory (clipped, with "Select" for the platform's
// directory picker) and a guest directory whose hint is the native library's default
// target for the host directory. Its only output is the save callback with the
// daemon's MountRequest; the instance name of the request's target is left for the
// caller to fill.

#include "generated/protocol.h"
#include "mounts/spec_input.h"
#include "providers.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace kestrovan {

class ClippingTextField;

// The ids of the mount's uid and gid mappings.
struct MountIds {
    int uid = 0;
    int gid = 0;
    int defaultId = 0;
};

// The request of one host directory mounted at one guest directory: the uid and gid of
// the host user each mapped to the default id inside the instance.
MountRequest editorMountRequest(const QString& source, const QString& target, const MountIds& ids);

// The editor's rules for the guest directory: empty stands for the default target, and
// a directory another mount uses is refused.
std::optional<QString> sourceError(const QString& source);
std::optional<QString> targetError(const QString& target, const QString& defaultTarget,
                                   const QStringList& existingTargets);

class EditableMountPoint : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        std::optional<QString> initialSource;
        QStringList existingTargets;
        std::function<void(const MountRequest&)> onSaved;
    };

    EditableMountPoint(ProviderContainer& container, Fields fields, QWidget* parent = nullptr);

    // The form's two steps: both fields checked (errors shown), then the request saved.
    bool validate();
    void save();

    // The guest directories of the other mounts, when they changed since creation.
    void setExistingTargets(QStringList targets) { m_fields.existingTargets = std::move(targets); }

    QString defaultTarget() const { return m_defaultTarget; }
    ClippingTextField* sourceField() const { return m_source; }
    SpecInput* targetField() const { return m_target; }
    QPushButton* selectButton() const { return m_select; }

private:
    void sourceChanged(const QString& source);
    void pickDirectory();
    void saveRequest(const QString& source, QString target);

    ProviderContainer& m_container;
    Fields m_fields;
    QString m_defaultTarget;
    ClippingTextField* m_source = nullptr;
    SpecInput* m_target = nullptr;
    QPushButton* m_select = nullptr;
};

}  // namespace kestrovan
