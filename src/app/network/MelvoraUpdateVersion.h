#pragma once

#include <QObject>
#include <QString>

#include <optional>

/// The version tag ("v1.2.3") of the newest client the service offers, once
/// a check has found one. It is only ever set or replaced, never cleared: a
/// later check that finds nothing newer leaves it until the process ends.
class MelvoraUpdateVersion final : public QObject
{
    Q_OBJECT

public:
    explicit MelvoraUpdateVersion(QObject *parent = nullptr);

    [[nodiscard]] std::optional<QString> state() const;

    /// Records `tag`; an empty tag changes nothing.
    void setState(const QString &tag);

Q_SIGNALS:
    /// A new tag was recorded.
    void stateChanged(const QString &tag);

private:
    std::optional<QString> m_state;
};
