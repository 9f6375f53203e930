/*
 * Builds the "About" page from the services it is handed, and counts taps on its header to unlock
 * developer mode. The constructor lays out the header and the link rows; mouse releases on the
 * header pass through the event filter to the tap detector, whose callback changes the app
 * settings and shows a notice. Link rows work out their address when tapped, and the licence row
 * pushes a second page built from a fixed table. Most services may be absent, in which case the
 * matching text falls back or the tap does nothing.
 */
#include "views/toolpages/AboutView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "providers/SettingsState.h"
#include "views/toolpages/ToolPageLayout.h"
#include "widgets/CommonScaffold.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The libraries the client ships with and their licences.
    QWidget *thirdPartyLicensesPage(const QString &title, const QString &version)
    {
        struct Library
        {
            const char *name;
            const char *licence;
        };
        // QT_VERSION_STR is joined to the name at compile time, so the row shows the Qt version
        // the client was built against, which may differ from the one loaded at run time.
        static const Library libraries[] = {
            { "Qt " QT_VERSION_STR, "LGPL-3.0" },
            { "QCoro", "MIT" },
            { "QScintilla", "GPL-3.0" },
            { "yaml-cpp", "MIT" },
            { "nlohmann/json", "MIT" },
            { "QuaZip", "LGPL-2.1" },
            { "zxing-cpp", "Apache-2.0" },
            { "ICU", "Unicode" },
            { "QtKeychain", "BSD-3-Clause" },
            { "OpenSSL", "Apache-2.0" },
            { "SQLite", "Public domain" },
            { "JetBrains Mono", "OFL-1.1" },
            { "Noto fonts", "OFL-1.1" },
            { "Material Design icons", "Apache-2.0" },
        };
        // The client heads the list with its own version, which is an empty text when the page has
        // no GlobalState.
        QList<QWidget *> rows { settingRow(u"美沃 melvora"_s, version, {}, {}) };
        for (const Library &library : libraries)
            rows.append(settingRow(QString::fromUtf8(library.name), QString::fromUtf8(library.licence), {}, {}));
        auto *page = new BaseScaffold(title, generateListView(rows));
        page->setObjectName(u"thirdPartyLicensesPage"_s);
        return page;
    }
}

// Keeps a reference to the clock, which must therefore outlive the detector.
DeveloperModeDetector::DeveloperModeDetector(Clock &clock, std::function<void()> onEnter, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_onEnter(std::move(onEnter))
{
}

// Defined here because the header only forward-declares ClockTimer, and the unique_ptr needs the
// complete type to delete it.
DeveloperModeDetector::~DeveloperModeDetector() = default;

// Each tap below the limit replaces the reset timer, so the pause between taps counts and not the
// total time. Taps at 0, 900, 1800, 2700 and 3600 ms reach five and run the callback, though they
// span more than resetAfter; a pause of a full second sets the count back to 0.
void DeveloperModeDetector::handleTap()
{
    ++m_count;
    if (m_count >= taps) {
        // Count and timer are cleared before the callback runs, so a callback that reads count()
        // sees 0 and a further tap starts a new series.
        m_count = 0;
        m_timer.reset();
        if (m_onEnter)
            m_onEnter();
        return;
    }
    m_timer = m_clock.singleShot(resetAfter, [this] { m_count = 0; });
}

AboutView::AboutView(AboutViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"aboutView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    // The detector is a child of the view, so the view it captures is there for as long as the
    // detector is.
    m_detector = new DeveloperModeDetector(
        clock, [this] { enterDeveloperMode(); }, this);

    const ScrollColumn body = scrollColumn(QMargins(0, 16, 0, 16));
    QVBoxLayout *column = body.column;

    // The header: icon, name and version (the tap target), then the tagline.
    auto *headerTile = new QWidget;
    auto *headerColumn = new QVBoxLayout(headerTile);
    headerColumn->setContentsMargins(16, 8, 16, 8);
    headerColumn->setSpacing(0);
    m_header = new QWidget;
    m_header->setObjectName(u"aboutHeader"_s);
    // Header taps arrive through eventFilter, which compares the watched object with m_header.
    m_header->installEventFilter(this);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    auto *icon = new QLabel;
    icon->setContentsMargins(12, 12, 12, 12);
    icon->setPixmap(
        QPixmap(u":/assets/images/icon.png"_s).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Lets the mouse pass through to m_header, the widget the filter watches. The name and version
    // labels do the same.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(icon);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *title = new material::TextLabel(u"美沃 melvora"_s, material::TextStyle::titleLarge);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(title);
    const QString version = m_services.global ? m_services.global->packageInfo().version : QString();
    auto *versionLabel = new material::TextLabel(version, material::TextStyle::bodyMedium);
    versionLabel->setObjectName(u"aboutVersion"_s);
    versionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(versionLabel);
    headerRow->addLayout(names);
    headerRow->addStretch(1);
    headerColumn->addWidget(m_header);
    headerColumn->addSpacing(24);
    const QString fallback = texts.mvAboutTagline();
    const QString tagline = m_services.remoteText ? m_services.remoteText(u"mvAboutTagline"_s, fallback) : fallback;
    auto *taglineLabel = new material::TextLabel(tagline, material::TextStyle::bodyMedium);
    taglineLabel->setObjectName(u"aboutTagline"_s);
    taglineLabel->setWordWrap(true);
    headerColumn->addWidget(taglineLabel);
    column->addWidget(headerTile);
    column->addSpacing(12);

    // Wraps an address getter into a tap handler. The getter runs on the tap, so the support and
    // site links follow whatever their services return at that moment; an empty or invalid address
    // opens nothing.
    const auto open = [this](std::function<QUrl()> address) {
        return [this, address = std::move(address)] {
            const QUrl url = address();
            if (url.isValid() && !url.isEmpty() && m_services.openLink)
                m_services.openLink(url);
        };
    };
    const auto row = [](const QString &name, const QString &text, const std::optional<QString> &subtitle,
                         std::function<void()> onTap) -> QWidget * {
        return settingRow(text, subtitle, {}, name, nullptr, std::move(onTap));
    };
    const AboutLinks links = m_services.links;
    auto telegram = m_services.telegramUrl;
    auto site = m_services.officialSiteUrl;
    const QPointer<AboutView> self(this);
    QList<QWidget *> more {
        row(u"aboutTelegramItem"_s, texts.mvTelegramSupport(), std::nullopt,
            open([telegram] { return telegram ? QUrl(telegram()) : QUrl(); })),
        row(u"aboutWebsiteItem"_s, texts.mvOfficialSite(), std::nullopt,
            open([site] { return site ? QUrl(site()) : QUrl(); })),
        row(u"aboutAvatarItem"_s, texts.mvAvatarCredit(), links.avatarCredit,
            open([links] { return links.avatarPage; })),
        row(u"aboutOpenSourceItem"_s, texts.mvOpenSource(), texts.mvOpenSourceDesc(),
            open([links] { return links.sourceRepository; })),
        row(u"aboutLicensesItem"_s, texts.mvThirdPartyLicenses(), std::nullopt,
            [self, version, pageTitle = texts.mvThirdPartyLicenses()] {
                if (!self || !self->m_services.container)
                    return;
                // Starts the push without waiting for it. The empty handler drops the result the
                // page returns when it closes.
                QCoro::connect(BaseNavigator::push(*self->m_services.container, self.data(),
                                   thirdPartyLicensesPage(pageTitle, version)),
                    self.data(), [](const QVariant &) {});
            }),
    };
    for (QWidget *item : generateSection(more, texts.more(), true))
        column->addWidget(item);
    column->addStretch(1);

    ToolPageLayout::fillWithScrollingPage(this, texts.about(), body, u"aboutPage"_s);
}

AboutView::~AboutView() = default;

AboutLinks AboutLinks::fromBuild(const QString &officialSite)
{
    // The closing slash makes relative names resolve below the site's path: with a path of /app,
    // "avatars" would replace the last part and give /avatars, while /app/ gives /app/avatars.
    const QUrl base(officialSite.endsWith(u'/') ? officialSite : officialSite + u'/');
    AboutLinks links {
        .avatarCredit = u"Melvora avatar set · illustrations by the Melvora design team · CC BY 4.0"_s,
        .avatarPage = base.resolved(QUrl(u"avatars"_s)),
        .sourceRepository = base.resolved(QUrl(u"source"_s)),
    };
#ifdef MELVORA_ABOUT_AVATAR_CREDIT
    // Each macro overrides its own field alone, so a build may set one and keep the defaults of
    // the others. The value must be a UTF-8 string literal.
    links.avatarCredit = QString::fromUtf8(MELVORA_ABOUT_AVATAR_CREDIT);
#endif
#ifdef MELVORA_ABOUT_AVATAR_URL
    links.avatarPage = QUrl(QString::fromUtf8(MELVORA_ABOUT_AVATAR_URL));
#endif
#ifdef MELVORA_ABOUT_SOURCE_URL
    links.sourceRepository = QUrl(QString::fromUtf8(MELVORA_ABOUT_SOURCE_URL));
#endif
    return links;
}

// Counts releases of the left button and hands every event on to the base class, so the header
// still gets its events.
bool AboutView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_detector->handleTap();
    }
    return QWidget::eventFilter(watched, event);
}

void AboutView::enterDeveloperMode()
{
    // Without a container there is no setting to change, so no notice appears either.
    if (!m_services.container)
        return;
    // The update gets a copy of the settings and returns it with one field changed, which leaves
    // the other settings as they were.
    m_services.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.developerMode = true;
        return props;
    });
    if (m_services.global)
        m_services.global->ui().showNotifier(AppLocalizations::current().developerModeEnableTip());
}
