#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

class Preferences;

/// The avatar the user chose among the twelve that ship with the client;
/// kept on this machine only, never sent to the service.
class MelvoraAvatarNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraAvatarNotifier)

public:
    static constexpr auto preferenceKey = "melvora_avatar";
    static constexpr auto defaultId = "anime_01";

    /// The twelve ids in display order.
    [[nodiscard]] static const QStringList &ids();
    /// The id an earlier version's stored id stands for ("a1" … "a8"), or
    /// nothing.
    [[nodiscard]] static std::optional<QString> migratedLegacyId(const QString &stored);
    /// "assets/images/avatar/" + id + ".webp".
    [[nodiscard]] static QString assetPath(const QString &id);

    /// Shows the default at once; load() reads the stored choice.
    explicit MelvoraAvatarNotifier(Preferences &preferences, QObject *parent = nullptr);

    [[nodiscard]] const QString &id() const { return m_id; }
    /// Reads the stored choice, writing a legacy id back as its new id.
    /// A choice made meanwhile is kept.
    QCoro::Task<> load();
    /// Takes one of the twelve ids at once and stores it; other ids change
    /// nothing.
    QCoro::Task<> select(QString id);

Q_SIGNALS:
    void idChanged(const QString &id);

private:
    void setId(const QString &id);

    Preferences &m_preferences;
    QString m_id = QString::fromLatin1(defaultId);
    bool m_chosen = false;
};
