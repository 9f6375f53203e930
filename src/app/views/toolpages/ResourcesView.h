#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "models/ActionParams.h"
#include "models/FileInfo.h"
#include "models/GeoXUrl.h"
#include "providers/StateContainer.h"
#include "widgets/CommonDialog.h"

class Clock;
class GlobalState;
class QAbstractButton;

namespace material
{
    class TextField;
}

/// What the resources page works with.
struct ResourcesViewServices
{
    StateContainer *container = nullptr;
    /// safeRun, dialogs and messages.
    GlobalState *global = nullptr;
    /// The core's geo-data update: "" on success, else the core's error.
    std::function<QCoro::Task<QString>(UpdateGeoDataParams)> updateGeoData;
    /// The data directory, where the geo files lie.
    QString homeDir;
    Clock *clock = nullptr;
};

/// One geo database: its label, its key among the download locations and
/// its file in the data directory.
struct GeoItem
{
    QString label;
    QString key;
    QString fileName;

    bool operator==(const GeoItem &) const = default;
};

namespace ResourcesLogic
{
    /// GEOIP, GEOSITE, MMDB and ASN, in this order.
    [[nodiscard]] const QList<GeoItem> &geoItems();
    /// The location of `key`, empty when there is none.
    [[nodiscard]] QString location(const GeoXUrl &urls, const QString &key);
    /// `urls` with only the location of `key` replaced.
    [[nodiscard]] tl::expected<GeoXUrl, QString> withLocation(
        const GeoXUrl &urls, const QString &key, const QString &url);
    /// Size and age of the file, or nothing when it cannot be read.
    [[nodiscard]] std::optional<FileInfo> fileInfo(const QString &path);
}

/// Edits one download location. Closes with the text as typed, the default
/// (Reset), or nothing.
class UpdateGeoUrlFormDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateGeoUrlFormDialog)

public:
    UpdateGeoUrlFormDialog(const QString &title, const QString &url, const std::optional<QString> &defaultValue,
        QWidget *parent = nullptr);

    [[nodiscard]] material::TextField *field() const { return m_field; }
    [[nodiscard]] QAbstractButton *resetButton() const { return m_reset; }
    /// Closes with the field's text unless it is empty.
    void submit();

private:
    material::TextField *m_field;
    QAbstractButton *m_reset = nullptr;
};

/// One database's row: the file's size and age, the location, "Edit" and
/// "Sync" (a spinner while the core updates it).
class GeoDataListItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeoDataListItem)

public:
    GeoDataListItem(ResourcesViewServices services, GeoItem item, QWidget *parent = nullptr);

    [[nodiscard]] bool isUpdating() const { return m_updating; }
    /// Has the core update the file, then shows its new size and age.
    QCoro::Task<> sync();
    /// Lets the user change the location.
    QCoro::Task<> editLocation();

Q_SIGNALS:
    void syncFinished();
    void editFinished();

private:
    void rebuild();

    ResourcesViewServices m_services;
    GeoItem m_item;
    bool m_updating = false;
    QWidget *m_holder;
    StateSubscription m_subscription;
};

/// "Resources": the four geo databases of the core.
class ResourcesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResourcesView)

public:
    explicit ResourcesView(const ResourcesViewServices &services, QWidget *parent = nullptr);
};
