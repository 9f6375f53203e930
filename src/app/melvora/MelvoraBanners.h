#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "melvora/MelvoraRemoteConfig.h"

class Preferences;

/// Whether `banner` shows at `nowMs` (milliseconds since the epoch): always
/// without "until", else while the whole second is before "until".
[[nodiscard]] bool melvoraBannerActiveAt(const MelvoraBanner &banner, qint64 nowMs);

/// The pushed banners the user dismissed, kept across restarts (the last 20),
/// and the new-version notice put off for this run.
class MelvoraBannerDismissals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraBannerDismissals)

public:
    static constexpr auto preferenceKey = "mw_banner_dismissed_v1";
    static constexpr qsizetype storedLimit = 20;

    /// Reads the stored ids; `preferences` must outlive this object.
    explicit MelvoraBannerDismissals(Preferences &preferences, QObject *parent = nullptr);

    [[nodiscard]] bool contains(const QString &id) const { return m_ids.contains(id); }
    /// Every id dismissed, stored or during this run, in order of dismissal.
    [[nodiscard]] const QStringList &ids() const { return m_ids; }
    /// Dismisses `id` and stores the last 20; storage errors are ignored.
    void add(const QString &id);
    /// Adds the stored ids to the ones dismissed meanwhile, never dropping one.
    void load();

    /// The version tag the user put off with "Later" during this run.
    [[nodiscard]] const std::optional<QString> &dismissedUpdateTag() const { return m_updateTag; }
    void dismissUpdate(const QString &tag);

Q_SIGNALS:
    void changed();

private:
    Preferences &m_preferences;
    QStringList m_ids;
    std::optional<QString> m_updateTag;
};
