/*
 * Shows one row per geo database, with the state of its file, its download location and the means
 * to edit or sync it. Each row listens to its own location in patchClashConfigProvider and draws
 * itself from the stored config and the file on disk, so an edit only writes the config and the
 * listener redraws the row. A sync leaves the location as it is, so it has to redraw the row
 * itself. Both actions are coroutines, and the row may be gone when they resume, hence the
 * QPointer checks.
 */
#include "views/toolpages/ResourcesView.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "common/StringExt.h"
#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "models/PatchClashConfig.h"
#include "providers/SettingsState.h"
#include "views/toolpages/ToolPageLayout.h"
#include "widgets/CommonChip.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SettingRow.h"
#include "widgets/WrapLayout.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace ResourcesLogic
{
    const QList<GeoItem> &geoItems()
    {
        // Built on the first call and kept for the life of the program, so the returned reference
        // stays valid.
        static const QList<GeoItem> items {
            { u"GEOIP"_s, u"geoip"_s, u"GEOIP.dat"_s },
            { u"GEOSITE"_s, u"geosite"_s, u"GEOSITE.dat"_s },
            { u"MMDB"_s, u"mmdb"_s, u"GEOIP.metadb"_s },
            { u"ASN"_s, u"asn"_s, u"ASN.mmdb"_s },
        };
        return items;
    }

    QString location(const GeoXUrl &urls, const QString &key)
    {
        // Going through the JSON form lets a string key pick the field. A key that is missing or
        // does not hold a string gives an empty location, which rebuild() takes as "no details".
        const Json json = urls.toJson();
        const std::string name = key.toStdString();
        if (!json.is_object() || !json.contains(name) || !json.at(name).is_string())
            return {};
        return QString::fromStdString(json.at(name).get<std::string>());
    }

    tl::expected<GeoXUrl, QString> withLocation(const GeoXUrl &urls, const QString &key, const QString &url)
    {
        // Only one entry of the JSON form is overwritten, so the other locations pass through as
        // they were. Parsing it back can fail, and the error text then goes to the caller.
        Json json = urls.toJson();
        json[key.toStdString()] = url.toStdString();
        return GeoXUrl::fromJson(json);
    }

    std::optional<FileInfo> fileInfo(const QString &path)
    {
        // A directory, an unreadable file or one without a valid modification time counts as no
        // file.
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile() || !info.isReadable())
            return std::nullopt;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            return std::nullopt;
        return FileInfo { info.size(), modified };
    }
}

UpdateGeoUrlFormDialog::UpdateGeoUrlFormDialog(
    const QString &title, const QString &url, const std::optional<QString> &defaultValue, QWidget *parent)
    : CommonDialog(title, new QWidget, {}, std::nullopt, parent)
{
    setObjectName(u"updateGeoUrlDialog"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    m_field = new material::TextField;
    m_field->setObjectName(u"geoUrlField"_s);
    m_field->setText(url);
    column->addWidget(m_field);
    QList<QWidget *> actions;
    // Reset is offered only when a default exists and differs from the location the dialog was
    // opened with. What is typed later does not bring the button up or hide it.
    if (defaultValue && *defaultValue != url) {
        auto *reset = new material::Button(texts.reset(), material::ButtonVariant::text);
        reset->setObjectName(u"geoUrlResetButton"_s);
        connect(reset, &QAbstractButton::clicked, this, [this, value = *defaultValue] { dismiss(value); });
        m_reset = reset;
        actions.append(reset);
    }
    auto *submitButton = new material::Button(texts.submit(), material::ButtonVariant::text);
    submitButton->setObjectName(u"geoUrlSubmitButton"_s);
    connect(submitButton, &QAbstractButton::clicked, this, &UpdateGeoUrlFormDialog::submit);
    actions.append(submitButton);
    // The base class was constructed with an empty action list, because the buttons need `this`
    // for their connections.
    setActions(actions);
}

// An empty field leaves the dialog open. Other text is passed on unchecked, as editLocation() does
// the URL check.
void UpdateGeoUrlFormDialog::submit()
{
    const QString text = m_field->text();
    if (text.isEmpty())
        return;
    dismiss(text);
}

GeoDataListItem::GeoDataListItem(ResourcesViewServices services, GeoItem item, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_item(std::move(item))
{
    setObjectName(u"geoItem_"_s + m_item.label);
    // The holder must exist before the subscription below: the first notification arrives during
    // construction and calls rebuild(), which puts the first content into it.
    m_holder = ToolPageLayout::contentHolder();
    fillWith(this, m_holder);
    const QString key = m_item.key;
    m_subscription = m_services.container->listenSelected(
        patchClashConfigProvider,
        [key](const PatchClashConfig &config) { return ResourcesLogic::location(config.geoXUrl, key); }, this,
        [this](const QString &) { rebuild(); }, StateListen::fireImmediately);
}

void GeoDataListItem::rebuild()
{
    const AppLocalizations texts = AppLocalizations::current();
    // Read from the store and not taken from the listener, because sync() also calls this when no
    // location has changed.
    const QString url
        = ResourcesLogic::location(m_services.container->read(patchClashConfigProvider).geoXUrl, m_item.key);
    QWidget *details = nullptr;
    if (!url.isEmpty()) {
        details = new QWidget;
        auto *column = new QVBoxLayout(details);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        // The file is read anew on every build: its size and age change with a sync.
        const std::optional<FileInfo> info
            = ResourcesLogic::fileInfo(QDir(m_services.homeDir).filePath(m_item.fileName));
        Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
        auto *file = new material::TextLabel(info ? info->getDesc(clock) : QString(), material::TextStyle::bodyMedium);
        file->setObjectName(u"geoFileLine"_s);
        // Without a readable file the label is empty; the minimum height keeps the line's space,
        // so the row does not jump once the file appears.
        file->setMinimumHeight(file->fontMetrics().height());
        column->addWidget(file);
        column->addSpacing(4);
        auto *location = new material::TextLabel(url, material::TextStyle::bodyMedium);
        location->setObjectName(u"geoLocation"_s);
        location->setWordWrap(true);
        location->setColorRole(&material::ColorScheme::onSurfaceVariant);
        column->addWidget(location);
        column->addSpacing(12);
        auto *actions = new QWidget;
        auto *wrap = new WrapLayout(actions, 12, 12);
        wrap->setContentsMargins(0, 0, 0, 0);
        auto *edit = new CommonChip(texts.edit(), ChipType::action, guardedSlot(this, &GeoDataListItem::editLocation),
            static_cast<material::Icon>(0xE3C9));
        edit->setObjectName(u"geoEditChip"_s);
        wrap->addWidget(edit);
        // The spinner takes the place of the sync chip while an update runs, so the row offers no
        // second start.
        if (m_updating) {
            auto *spinner = new material::CircularProgressIndicator;
            spinner->setObjectName(u"geoSyncSpinner"_s);
            spinner->setFixedSize(30, 30);
            wrap->addWidget(spinner);
        } else {
            auto *sync = new CommonChip(texts.sync(), ChipType::action, guardedSlot(this, &GeoDataListItem::sync),
                static_cast<material::Icon>(0xE627));
            sync->setObjectName(u"geoSyncChip"_s);
            wrap->addWidget(sync);
        }
        column->addWidget(actions);
    }
    // The old row may hold the chip whose tap led here.
    ToolPageLayout::replaceContent(m_holder, settingRow(m_item.label, details, {}, u"geoRow"_s));
}

// Runs the update through safeRun with the spinner shown meanwhile. A call during a running
// update, or without the needed services, returns at once and emits no syncFinished.
QCoro::Task<> GeoDataListItem::sync()
{
    if (m_updating || !m_services.global || !m_services.updateGeoData)
        co_return;
    const QPointer<GeoDataListItem> self(this);
    const UpdateGeoDataParams params { m_item.label, m_item.fileName };
    // The function and its parameters are copied, so the task below does not reach into the row,
    // which may be destroyed while the update runs.
    auto update = m_services.updateGeoData;
    GlobalState::RunOptions options;
    options.silence = false;
    options.onStart = [self] {
        if (!self)
            return;
        self->m_updating = true;
        self->rebuild();
    };
    // Only the flag is cleared here; the redraw follows once the awaited run has returned.
    options.onEnd = [self] {
        if (!self)
            return;
        self->m_updating = false;
    };
    auto running = m_services.global->safeRun<bool>(
        [update, params]() -> QCoro::Task<tl::expected<bool, QString>> {
            auto updating = update(params);
            // The update reports by string: empty means success, and other text becomes the error
            // result handed to safeRun.
            const QString error = co_await std::move(updating);
            if (!error.isEmpty())
                co_return tl::make_unexpected(error);
            co_return true;
        },
        options);
    co_await std::move(running);
    if (!self)
        co_return;
    m_updating = false;
    // The location has not changed, so the listener stays quiet; this call reads the file's new
    // size and age and brings the sync chip back.
    rebuild();
    emit syncFinished();
}

QCoro::Task<> GeoDataListItem::editLocation()
{
    if (!m_services.global)
        co_return;
    const QPointer<GeoDataListItem> self(this);
    const QString current
        = ResourcesLogic::location(m_services.container->read(patchClashConfigProvider).geoXUrl, m_item.key);
    // A default-constructed GeoXUrl supplies the default for Reset. When it has no location for
    // this key, the dialog gets no default and shows no Reset button.
    const QString defaultUrl = ResourcesLogic::location(GeoXUrl {}, m_item.key);
    const QString title = m_item.label;
    auto showing
        = m_services.global->showCommonDialog<QString>([title, current, defaultUrl](QWidget *parent) -> QWidget * {
              return new UpdateGeoUrlFormDialog(
                  title, current, defaultUrl.isEmpty() ? std::nullopt : std::optional(defaultUrl), parent);
          });
    const std::optional<QString> result = co_await std::move(showing);
    // A cancelled dialog or an unchanged location stores nothing, yet editFinished is still
    // emitted as long as the row exists.
    if (!self || !result || *result == current) {
        if (self)
            emit editFinished();
        co_return;
    }
    // The check and the store are one step: any failure ends in a message
    // titled with the database.
    std::optional<QString> failure;
    if (!StringExtension::isUrl(*result)) {
        failure = u"Invalid url"_s;
    } else {
        // The config is read again after the dialog, so a change made to another location in the
        // meantime is kept.
        const tl::expected<GeoXUrl, QString> next = ResourcesLogic::withLocation(
            m_services.container->read(patchClashConfigProvider).geoXUrl, m_item.key, *result);
        if (!next) {
            failure = next.error();
        } else {
            // Only geoXUrl is replaced. The row is redrawn by its subscription, not from here.
            m_services.container->notifier(patchClashConfigProvider).update([urls = *next](PatchClashConfig config) {
                config.geoXUrl = urls;
                return config;
            });
        }
    }
    if (failure) {
        const AppLocalizations texts = AppLocalizations::current();
        auto telling = m_services.global->ui().showMessage(title, *failure, texts.confirm(), true);
        co_await std::move(telling);
    }
    // The row can also vanish while the message is open, so it is checked a second time before the
    // signal.
    if (self)
        emit editFinished();
}

ResourcesView::ResourcesView(const ResourcesViewServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"resourcesView"_s);
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 20));
    for (const GeoItem &item : ResourcesLogic::geoItems())
        list.column->addWidget(new GeoDataListItem(services, item));
    // The stretch takes the spare height, which keeps the rows together at the top.
    list.column->addStretch(1);
    auto *scaffold = new CommonScaffold;
    scaffold->setObjectName(u"resourcesScaffold"_s);
    scaffold->setTitle(AppLocalizations::current().resources());
    scaffold->setBody(list.scroll);
    fillWith(this, scaffold);
}
