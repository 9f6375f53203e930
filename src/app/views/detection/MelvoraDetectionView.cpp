/*
 * A page that runs a local environment diagnosis, unlock checks, an exit IP lookup, a split-route
 * test and two latency groups, and draws the results as cards. runAll() starts a run when the page
 * is first shown, on the button, and three seconds after a connection comes up. Its coroutines
 * store results in members and then call the render function of the section they changed, which
 * rebuilds that section from the members. The running, loading and resetting flags keep a second
 * start from overlapping the first. Coroutines are static and hold the view through a QPointer,
 * which they test after waiting and before touching it.
 */
#include "views/detection/MelvoraDetectionView.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ProxyManager.h"
#include "providers/ConnectionState.h"
#include "providers/SettingsState.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/detection/DetectionLayouts.h"
#include "widgets/CommonScaffold.h"
#include "widgets/EmojiText.h"
#include "widgets/GuardedSlot.h"
#include "widgets/TooltipText.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Green, amber and red colour the diagnosis levels, and green and red also the unlock and
    // split-route results. Latency rows use green and amber too, but take the lighter latencyRed
    // for slow or missing times.
    const QColor green(0x16, 0xA3, 0x4A);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor red(0xDC, 0x26, 0x26);
    const QColor latencyRed(0xEF, 0x44, 0x44);
    constexpr int cardSpacing = 10;
    // Fixed for a card in any status, so the grid keeps its row heights while spinners are
    // replaced by chips one after another.
    constexpr int unlockCellHeight = 64;

    // The opacity replaces the alpha of the palette colour instead of multiplying it, so the
    // default of 1.0 gives an opaque text colour even where the theme's placeholder colour is
    // translucent.
    QColor secondaryText(const QWidget *widget, qreal opacity = 1.0)
    {
        QColor color = widget->palette().color(QPalette::PlaceholderText);
        color.setAlphaF(opacity);
        return color;
    }

    QColor mutedSurface(const QWidget *widget, qreal opacity)
    {
        // The outline tint suits a light page; on a dark one it turns the
        // cards into bright grey slabs that swallow the coloured results, so
        // there they take the raised container, layered by the same opacity.
        const material::Theme &theme = material::Theme::instance();
        // The factor of 1.5 keeps the layers apart on a dark page: 0.2 becomes 0.3, 0.35 becomes
        // 0.525 and 0.5 becomes 0.75. The clamp keeps the alpha within 1.0 for opacities above two
        // thirds.
        if (theme.isDark())
            return material::withOpacity(theme.scheme().surfaceContainerHighest, qMin(1.0, opacity * 1.5));
        QColor color = widget->palette().color(QPalette::Mid);
        color.setAlphaF(opacity);
        return color;
    }

    // The label has no parent yet; the layout it is added to provides one. Sizes may be fractional
    // but the font takes whole pixels, so 12.5 and 13 both give 13 px, and 13.5 gives 14 px. An
    // invalid colour, the default, leaves the palette's text colour in force.
    QLabel *label(const QString &text, qreal pixelSize, int weight = QFont::Normal, const QColor &color = {})
    {
        auto *shown = new QLabel(text);
        // Plain text keeps Qt from guessing rich text, so a name or value that contains markup
        // characters is shown as it stands.
        shown->setTextFormat(Qt::PlainText);
        QFont font = shown->font();
        font.setPixelSize(qRound(pixelSize));
        font.setWeight(QFont::Weight(weight));
        shown->setFont(font);
        if (color.isValid())
            shown->setStyleSheet(u"color: "_s + material::styleSheetColor(color) + u";"_s);
        return shown;
    }

    QWidget *spinner(int size)
    {
        auto *indicator = new material::CircularProgressIndicator;
        indicator->setDiameter(size);
        indicator->setStrokeWidth(2);
        indicator->setFixedSize(size, size);
        return indicator;
    }

    // The style sheet is bound to the object name because QLabel derives from QFrame: a bare
    // QFrame rule would also put the border and background on the labels inside the box. The name
    // therefore has to work as a style sheet identifier, and renaming the box afterwards would
    // drop its look. An empty background or border leaves that property out.
    QFrame *roundedBox(const QString &name, int radius, const QString &background, const QString &border = {})
    {
        auto *box = new QFrame;
        box->setObjectName(name);
        box->setStyleSheet(u"QFrame#"_s + name + u" { border-radius: "_s + QString::number(radius) + u"px; "_s
            + (background.isEmpty() ? QString() : u"background: "_s + background + u"; "_s)
            + (border.isEmpty() ? QString() : u"border: 1px solid "_s + border + u"; "_s) + u"}"_s);
        return box;
    }

    QColor levelColor(DiagLevel level, const QWidget *widget)
    {
        switch (level) {
        case DiagLevel::ok:
            return green;
        case DiagLevel::warn:
            return amber;
        case DiagLevel::bad:
            return red;
        // Info has no colour of its own and falls through to the secondary text colour, which
        // follows the widget's palette, unlike the three fixed colours above.
        case DiagLevel::info:
            break;
        }
        return secondaryText(widget);
    }

    QString levelMark(DiagLevel level)
    {
        switch (level) {
        case DiagLevel::ok:
            return u"✓"_s;
        case DiagLevel::warn:
            return u"!"_s;
        case DiagLevel::bad:
            return u"✕"_s;
        case DiagLevel::info:
            break;
        }
        return u"i"_s;
    }

    /// A service logo at `size`, or a generic mark.
    QLabel *serviceIcon(const QString &name, int size)
    {
        auto *icon = new QLabel;
        icon->setFixedSize(size, size);
        icon->setAlignment(Qt::AlignCenter);
        const std::optional<QString> asset = melvoraServiceIconAsset(name);
        const QPixmap picture = asset ? QPixmap(u":/"_s + *asset) : QPixmap();
        // A null picture covers two cases, a name without an asset and an asset that could not be
        // loaded. Both fall through to the initial, so the icon slot is never left blank.
        if (!picture.isNull()) {
            icon->setPixmap(picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return icon;
        }
        // The fallback mark scales with the slot: at 36 px the letter is 18 px high and the corner
        // radius 8 (36 * 0.22 = 7.92), at 20 px they are 10 and 4. The letter does not shrink
        // below 9 px.
        const QString initial = name.isEmpty() ? u"?"_s : name.left(1).toUpper();
        icon->setText(initial);
        QFont font = icon->font();
        font.setPixelSize(qMax(9, size / 2));
        font.setBold(true);
        icon->setFont(font);
        icon->setStyleSheet(u"background: rgba(127,127,127,0.25); border-radius: %1px;"_s.arg(qRound(size * 0.22)));
        return icon;
    }

    /// A status chip: bold text on a tint of its colour, whole when there
    /// is room and ending in an ellipsis (its full text as the tooltip)
    /// only in a card too narrow for it.
    class UnlockChip final : public QWidget
    {
    public:
        UnlockChip(const QString &text, const QColor &color)
            : m_text(text)
            , m_color(color)
        {
            setObjectName(u"unlockChip"_s);
            QFont chipFont = font();
            // 11.5 px, as whole pixels: the longest status ("Check failed" in
            // Russian) fits a card of three columns beside the side bar.
            chipFont.setPixelSize(11);
            chipFont.setWeight(QFont::Bold);
            // The font has to be set before the first size hint is asked for, since the hints and
            // the elision test measure the text with fontMetrics().
            setFont(chipFont);
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }

        [[nodiscard]] QString text() const { return m_text; }
        // Uses the same measure as sizeHint(), so a chip given its preferred width is not elided.
        // Text measured at 61 px asks for 71 px; at that width the test is 61 > 71 - 10, which is
        // false.
        [[nodiscard]] bool isElided() const { return textWidth() > width() - 2 * padding; }

        QSize sizeHint() const override { return { textWidth() + 2 * padding, fontMetrics().height() + 4 }; }
        QSize minimumSizeHint() const override
        {
            // Room for the ellipsis plus 8 px, letting the layout squeeze a long status in a
            // narrow card. The min() keeps a very short text from asking for more than its whole
            // width.
            return { std::min(sizeHint().width(), 2 * padding + fontMetrics().horizontalAdvance(u"…"_s) + 8),
                sizeHint().height() };
        }

    protected:
        void resizeEvent(QResizeEvent *event) override
        {
            QWidget::resizeEvent(event);
            // Refreshed on each resize, so the tooltip goes away again once the card has grown
            // wide enough to show the text in full.
            setToolTip(isElided() ? m_text : QString());
        }
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor back = m_color;
            back.setAlphaF(0.15);
            painter.setPen(Qt::NoPen);
            painter.setBrush(back);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
            painter.setPen(m_color);
            // The text rectangle is inset by the padding on both sides, and the elision uses that
            // same reduced width, so the ellipsis falls inside the chip and not under its edge.
            painter.drawText(rect().adjusted(padding, 0, -padding, 0), Qt::AlignCenter,
                fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 2 * padding));
        }

    private:
        static constexpr int padding = 5;
        // The extra pixel is slack beyond the measured advance. It enters sizeHint() and
        // isElided() alike; adding it in just one of them would make a chip at its preferred width
        // count as elided.
        [[nodiscard]] int textWidth() const { return fontMetrics().horizontalAdvance(m_text) + 1; }

        QString m_text;
        QColor m_color;
    };

    /// A flag and its region code, drawn in the colour-emoji font.
    EmojiText *regionLabel(const QString &code, qreal pixelSize, const QColor &color = {})
    {
        // Without a code there is just the globe from detectionCountryFlag(), with no trailing
        // space. A code such as "US" is drawn as its flag, a space and the code itself.
        QFont font = QApplication::font();
        font.setPixelSize(qRound(pixelSize));
        auto *region = new EmojiText(
            code.isEmpty() ? detectionCountryFlag(code) : detectionCountryFlag(code) + u' ' + code, font, 1);
        if (color.isValid())
            region->setTextColor(color);
        return region;
    }

    QLabel *sectionTitle(const QString &text)
    {
        return label(text, 15, QFont::Bold);
    }

}

// Both limits belong to the smaller count: 901 gives four columns, 900 gives three, 601 gives
// three and 600 gives two. The result is never zero, which renderUnlock() relies on when it
// divides by the column count.
int detectionUnlockColumns(int width)
{
    if (width > 900)
        return 4;
    if (width > 600)
        return 3;
    return 2;
}

// This limit is separate from those of the unlock grid, so at a width of 620 the latency groups
// are stacked while the unlock cards still stand in three columns.
bool detectionLatencyStacked(int width)
{
    return width <= 640;
}

// Turns a two-letter code into the pair of regional indicator symbols that emoji fonts draw as a
// flag. For "us" the letters become U and S, 20 and 18 places after A, giving U+1F1FA and U+1F1F8.
// A code of another length, the empty one included, gives the globe.
QString detectionCountryFlag(const QString &code)
{
    const QString upper = code.toUpper();
    const QString globe = u"🌐"_s;
    if (upper.size() != 2)
        return globe;
    const char32_t first = 0x1F1E6 + (upper.at(0).unicode() - u'A');
    const char32_t second = 0x1F1E6 + (upper.at(1).unicode() - u'A');
    // A character below 'A', such as a digit, yields a value under the first indicator, which the
    // upper limit would not catch, so it is tested on its own. The limit 0x1F1FF is the letter Z,
    // 25 places after A.
    if (upper.at(0) < u'A' || upper.at(1) < u'A' || first > 0x1F1FF || second > 0x1F1FF)
        return globe;
    const char32_t points[] { first, second };
    return QString::fromUcs4(points, 2);
}

// No value means the target did not answer and is coloured like a slow one. The limits belong to
// the slower band: 299 is green, 300 amber, 799 amber and 800 red.
QColor detectionLatencyColor(const std::optional<int> &ms)
{
    if (!ms)
        return latencyRed;
    if (*ms < 300)
        return green;
    if (*ms < 800)
        return amber;
    return latencyRed;
}

QColor detectionUnlockColor(UnlockStatus status, const QColor &neutral)
{
    switch (status) {
    case UnlockStatus::yes:
        return green;
    case UnlockStatus::no:
        return red;
    // Idle, loading, not applicable and error all stay neutral, so green and red appear just for a
    // definite answer.
    default:
        return neutral;
    }
}

// Maps a display name to the path of its logo, without the ":/" resource prefix, which
// serviceIcon() adds. The comparison is exact and case-sensitive. Some names are localized, so the
// table is built from the current texts on each call and must use the same strings as the results
// it is asked about; a name that differs gets its initial instead of a logo.
std::optional<QString> melvoraServiceIconAsset(const QString &name)
{
    const AppLocalizations texts = AppLocalizations::current();
    const QList<std::pair<QStringList, QString>> table {
        { { u"YouTube Premium"_s, u"YouTube"_s }, u"youtube"_s },
        { { u"Netflix"_s }, u"netflix"_s },
        { { u"Disney+"_s }, u"disneyplus"_s },
        { { u"ChatGPT"_s }, u"chatgpt"_s },
        { { u"Claude"_s }, u"claude"_s },
        { { u"Spotify"_s }, u"spotify"_s },
        { { u"TikTok"_s }, u"tiktok"_s },
        { { u"Cloudflare"_s }, u"cloudflare"_s },
        { { u"Google"_s }, u"google"_s },
        { { u"jsDelivr"_s }, u"jsdelivr"_s },
        { { texts.mvBiliMainland(), texts.mvBiliHkMoTw(), texts.mvBilibili() }, u"bilibili"_s },
        { { texts.mvBaidu() }, u"baidu"_s },
        { { texts.mvTaobao() }, u"taobao"_s },
        { { texts.mvWeChat() }, u"wechat"_s },
        { { texts.mvDouyin() }, u"douyin"_s },
    };
    for (const auto &[names, key] : table) {
        if (names.contains(name))
            return u"assets/images/services/"_s + key + u".png"_s;
    }
    return std::nullopt;
}

MelvoraDetectionView::MelvoraDetectionView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_scaffold(new CommonScaffold)
    , m_checkAll(new material::Button(AppLocalizations::current().mvCheckAll(), material::ButtonVariant::tonal))
    , m_recheck(new material::Button(AppLocalizations::current().mvRecheck(), material::ButtonVariant::text))
    , m_diagCard(new QWidget)
    , m_unlockGrid(new QWidget)
    , m_latency(new QWidget)
    , m_ipCard(new QWidget)
    , m_splitCard(new QWidget)
    , m_diagSpinnerSlot(new QLabel)
{
    setObjectName(u"melvoraDetectionView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    m_scaffold->setTitle(texts.mvCheck());
    m_checkAll->setObjectName(u"checkAllButton"_s);
    connect(m_checkAll, &QAbstractButton::clicked, this, [this] { runAll(); });
    m_scaffold->setActions(genActions({ m_checkAll }));

    QVBoxLayout *column = detectionPageColumn(this, m_scaffold, u"detection"_s);

    auto *localRow = new QHBoxLayout;
    localRow->setSpacing(8);
    localRow->addWidget(sectionTitle(texts.mvLocalEnvironment()));
    // The slot is sized here and gets its spinner on the first renderDiag(), which from then on
    // just shows or hides it.
    m_diagSpinnerSlot->setFixedSize(14, 14);
    localRow->addWidget(m_diagSpinnerSlot);
    localRow->addStretch(1);
    m_recheck->setObjectName(u"recheckButton"_s);
    connect(m_recheck, &QAbstractButton::clicked, this, [this] { runDiag(); });
    localRow->addWidget(m_recheck);
    column->addLayout(localRow);
    auto *localHint = label(texts.mvLocalEnvHint(), 12.5, QFont::Normal, secondaryText(this, 0.7));
    localHint->setWordWrap(true);
    column->addWidget(localHint);
    column->addSpacing(8);
    m_diagCard->setObjectName(u"diagCard"_s);
    column->addWidget(m_diagCard);

    column->addSpacing(24);
    column->addWidget(sectionTitle(texts.mvUnlockCheck()));
    column->addSpacing(8);
    m_unlockGrid->setObjectName(u"unlockGrid"_s);
    column->addWidget(m_unlockGrid);

    column->addSpacing(24);
    column->addWidget(sectionTitle(texts.mvLatencyTest()));
    auto *latencyHint = label(texts.mvLatencyHint(), 12.5, QFont::Normal, secondaryText(this, 0.7));
    latencyHint->setWordWrap(true);
    column->addWidget(latencyHint);
    column->addSpacing(8);
    m_latency->setObjectName(u"latencyGroups"_s);
    column->addWidget(m_latency);

    column->addSpacing(24);
    column->addWidget(sectionTitle(texts.mvSplitRouteTest()));
    auto *splitHint = label(texts.mvSplitRouteHint(), 12.5, QFont::Normal, secondaryText(this));
    splitHint->setWordWrap(true);
    column->addWidget(splitHint);
    column->addSpacing(8);
    m_ipCard->setObjectName(u"ipCard"_s);
    column->addWidget(m_ipCard);
    m_splitCard->setObjectName(u"splitCard"_s);
    column->addWidget(m_splitCard);
    column->addStretch(1);

    // Read before listening starts, so a connection that was already up when the page was built
    // does not count as newly made.
    m_wasConnected = connected();
    m_connection = m_deps.container.listen(proxyStateProvider, this, [this](const ProxyState &state) {
        const bool now = state.isStart;
        // Just the change from stopped to started triggers a run. Other changes of the proxy state
        // also arrive here, and without this edge test each one during a connection would schedule
        // another run.
        const bool came = now && !m_wasConnected;
        m_wasConnected = now;
        if (!came)
            return;
        // If a run is still going when the delay ends, runAll() returns at once and that run
        // carries on with the connection state it began with.
        m_rerun = m_deps.clock.singleShot(3s, guardedSlot(this, &MelvoraDetectionView::runAll));
    });
    // Draws the state before the first run; measuring waits until the page is shown.
    renderAll();
}

// The service is held weakly here, so lock() gives null once the coroutines that share it have
// finished. While one is still waiting, it owns the service and outlives the page, which is why
// its later steps test the view pointer.
MelvoraDetectionView::~MelvoraDetectionView()
{
    // A run still measuring would otherwise go on with the page's clock.
    if (const std::shared_ptr<DetectionService> run = m_run.lock())
        run->cancel();
}

bool MelvoraDetectionView::connected() const
{
    return m_deps.container.read(proxyStateProvider).isStart;
}

void MelvoraDetectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstRunScheduled)
        return;
    // Set before the timer fires, so hiding and showing the page again in between does not queue a
    // second run. The flag is never reset: later shows keep the results on display.
    m_firstRunScheduled = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { runAll(); });
}

void MelvoraDetectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutForWidth();
}

// Rebuilding the cards on each pixel of a resize would be costly, so it happens just when the
// column count or the stacking changes. Both members are stored first, since the render calls read
// them. For example, a view 932 wide leaves 900 and three columns, while 933 leaves 901 and four.
void MelvoraDetectionView::layoutForWidth()
{
    const int available = width() - 32;
    const int columns = detectionUnlockColumns(available);
    const bool stacked = detectionLatencyStacked(available);
    if (columns == m_columns && stacked == m_stacked)
        return;
    m_columns = columns;
    m_stacked = stacked;
    renderUnlock();
    renderLatency();
}

// --- Runs ---------------------------------------------------------------------------

void MelvoraDetectionView::runAll()
{
    if (m_running)
        return;
    runDiag();
    // Read once and used for both the placeholders and the task, so cards marked as loading always
    // have workers coming for them even if the connection changes meanwhile.
    const bool isConnected = connected();
    auto service = std::make_shared<DetectionService>(
        static_cast<int>(m_deps.container.read(patchClashConfigProvider).mixedPort), m_deps.settings, m_deps.clock);
    m_running = true;
    m_ipLoading = true;
    m_unlock.clear();
    // Placeholders are matched to results by position, so checkNames() has to list the services in
    // the same order as DetectionService::all(). Without a connection the cards are idle and no
    // worker will replace them in this run.
    for (const QString &name : DetectionService::checkNames())
        m_unlock.append(UnlockResult { name, isConnected ? UnlockStatus::loading : UnlockStatus::idle, {}, {} });
    // Kept for the destructor to cancel. The coroutine receives the owning pointer below, so the
    // service lives as long as something still uses it.
    m_run = service;
    // Comes after the flags and placeholders are set, so the button, the IP card and the unlock
    // grid show their busy state from the start.
    renderAll();
    QCoro::connect(runAllTask(QPointer<MelvoraDetectionView>(this), std::move(service), isConnected), this, [] {});
}

// Runs beside the unlock checks and fills the IP card as soon as the answer is in. An empty answer
// is stored as well, and once the loading flag is cleared it is drawn as a failure.
QCoro::Task<> MelvoraDetectionView::exitIpTask(
    QPointer<MelvoraDetectionView> view, std::shared_ptr<DetectionService> service)
{
    auto looking = service->exitIp();
    const std::optional<ExitIpInfo> ip = co_await std::move(looking);
    if (!view)
        co_return;
    view->m_ip = ip;
    view->m_ipLoading = false;
    view->renderSplit();
}

// One of several workers that draw from a shared queue. They run on the page's thread and give way
// just at co_await, so the shared counter needs no lock. With three workers the first checks taken
// are 0, 1 and 2, and whichever worker finishes first takes 3. The parameters are taken by value
// because the coroutine can outlive its caller.
QCoro::Task<> MelvoraDetectionView::unlockWorker(QPointer<MelvoraDetectionView> view,
    std::shared_ptr<DetectionService> service, std::shared_ptr<int> next, QList<DetectionService::Check> checks)
{
    while (true) {
        const int index = (*next)++;
        // The counter runs past the end, once for each worker that finds nothing left; those
        // higher values are not used as an index.
        if (index >= checks.size())
            co_return;
        auto checking = checks.at(index)();
        const UnlockResult result = co_await std::move(checking);
        if (!view)
            co_return;
        QList<UnlockResult> shown = view->m_unlock;
        // Guards the write in case the list on the page is shorter than the list of checks.
        if (index < shown.size())
            shown[index] = result;
        view->m_unlock = shown;
        view->renderUnlock();
    }
}

// Orders the steps of a run: the IP lookup goes on in the background, the unlock checks run three
// at a time, then come the split-route test and the domestic and international pings in turn.
// Doing these groups one after another keeps the unlock traffic from distorting the latency
// figures.
QCoro::Task<> MelvoraDetectionView::runAllTask(
    QPointer<MelvoraDetectionView> view, std::shared_ptr<DetectionService> service, bool connected)
{
    // A QCoro task starts running when it is called, not when it is awaited. The lookup is
    // therefore already under way here, and its result can appear long before the co_await near
    // the end.
    auto lookup = exitIpTask(view, service);
    if (connected) {
        auto next = std::make_shared<int>(0);
        const QList<DetectionService::Check> checks = service->all();
        auto first = unlockWorker(view, service, next, checks);
        auto second = unlockWorker(view, service, next, checks);
        auto third = unlockWorker(view, service, next, checks);
        // All three workers have been started by now, so awaiting them in sequence does not make
        // them run in sequence; it just waits until the last one is done.
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    }
    // Past each wait the page may have gone; its run ends there.
    if (!view)
        co_return;
    auto splitting = service->splitTest();
    const QList<SplitRouteResult> split = co_await std::move(splitting);
    if (!view)
        co_return;
    view->m_split = split;
    view->renderSplit();

    // An empty list is drawn as "testing" with a spinner, so clearing both lists puts the two
    // groups into their busy state together, although the international one is measured second.
    view->m_latDomestic.clear();
    view->m_latIntl.clear();
    view->renderLatency();
    auto domestic = service->pingBounded(service->domesticTargets());
    const QList<LatencyResult> domesticRows = co_await std::move(domestic);
    if (!view)
        co_return;
    view->m_latDomestic = domesticRows;
    view->renderLatency();
    auto international = service->pingBounded(service->internationalTargets());
    const QList<LatencyResult> internationalRows = co_await std::move(international);
    // The run is not over until the lookup is. Clearing m_running earlier would allow a new run
    // while the old lookup could still write its address into the IP card.
    co_await std::move(lookup);
    if (!view)
        co_return;
    view->m_latIntl = internationalRows;
    view->m_running = false;
    view->renderLatency();
    view->renderCheckAll();
}

// Does nothing while a diagnosis is under way or when no diagnosis function was supplied. The
// previous verdict stays on display during a repeat, with the small spinner beside the title
// showing the activity.
void MelvoraDetectionView::runDiag()
{
    if (m_diagLoading || !m_deps.diagnoseLocal)
        return;
    m_diagLoading = true;
    renderDiag();
    const PatchClashConfig config = m_deps.container.read(patchClashConfigProvider);
    QCoro::connect(diagTask(QPointer<MelvoraDetectionView>(this), m_deps.diagnoseLocal, connected(),
                       static_cast<int>(config.mixedPort), config.tun.enable),
        this, [] {});
}

// The function object is taken by value and so lives in the coroutine frame. If it is a lambda
// coroutine with captures, these must still exist while its task is suspended.
QCoro::Task<> MelvoraDetectionView::diagTask(
    QPointer<MelvoraDetectionView> view, DiagnoseLocal diagnose, bool connected, int port, bool tun)
{
    auto diagnosing = diagnose(connected, port, tun);
    const LocalDiagnosis result = co_await std::move(diagnosing);
    if (!view)
        co_return;
    view->m_diag = result;
    view->m_diagLoading = false;
    view->renderDiag();
}

// The flag is set and drawn before the task starts, so the button is disabled and shows progress
// from the click on. Port and bypass list come from the running proxy state, not from the
// configuration that runDiag() reads.
void MelvoraDetectionView::resetOwnSystemProxy()
{
    if (m_resetting)
        return;
    m_resetting = true;
    renderDiag();
    const ProxyState state = m_deps.container.read(proxyStateProvider);
    QCoro::connect(resetTask(QPointer<MelvoraDetectionView>(this), m_deps.systemProxy, state.isStart,
                       static_cast<int>(state.port), *state.bassDomain),
        this, [] {});
}

// Clears the system proxy and, if the core was running at the click, sets it anew. Both steps
// finish even if the page is closed meanwhile, since the view is tested just afterwards; otherwise
// closing it could leave the proxy switched off. The switch is a plain pointer used across waits
// and has to outlive the task; null skips the switching.
QCoro::Task<> MelvoraDetectionView::resetTask(
    QPointer<MelvoraDetectionView> view, SystemProxySwitch *proxy, bool connected, int port, QStringList bypass)
{
    if (proxy) {
        auto stopping = proxy->stopProxy();
        (void)co_await std::move(stopping);
        // Pointing it at the core only while the core listens there.
        if (connected) {
            auto starting = proxy->startProxy(port, std::move(bypass));
            (void)co_await std::move(starting);
        }
    }
    if (!view)
        co_return;
    view->m_resetting = false;
    // Drawn here as well as through runDiag(), because runDiag() returns early while a diagnosis
    // is in progress and the button would then stay disabled.
    view->renderDiag();
    // Diagnoses again, so the verdict and the reset button reflect the system settings after the
    // change.
    view->runDiag();
}

// --- Drawing --------------------------------------------------------------------------

void MelvoraDetectionView::renderCheckAll()
{
    m_checkAll->setEnabled(!m_running);
    m_checkAll->setLeadingProgress(m_running ? std::optional<int>(checkAllSpinnerSize) : std::nullopt);
}

void MelvoraDetectionView::renderAll()
{
    renderCheckAll();
    renderDiag();
    renderUnlock();
    renderLatency();
    renderSplit();
}

// Rebuilds the diagnosis card from m_diag, m_diagLoading and m_resetting. The widgets inside are
// new on each call, so no pointer to them may be kept, and state such as the reset button's
// progress has to be applied again here.
void MelvoraDetectionView::renderDiag()
{
    const AppLocalizations texts = AppLocalizations::current();
    m_recheck->setEnabled(!m_diagLoading && static_cast<bool>(m_deps.diagnoseLocal));
    // The spinner is created on the first call and then reused. Adding it each time would pile up
    // spinners in the slot, which unlike the card is not rebuilt.
    if (QLayout *slot = m_diagSpinnerSlot->layout(); !slot) {
        auto *holder = new QHBoxLayout(m_diagSpinnerSlot);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->addWidget(spinner(14));
    }
    m_diagSpinnerSlot->setVisible(m_diagLoading);
    renderCheckAll();

    auto *layout = freshLayout<QVBoxLayout>(m_diagCard);
    QFrame *box = roundedBox(u"diagBox"_s, 14, QString(), material::styleSheetColor(secondaryText(this, 0.5)));
    layout->addWidget(box);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(4);
    // No diagnosis has finished yet, so a single line tells whether one is running or none was
    // made. After the first result this branch is no longer taken.
    if (!m_diag) {
        auto *row = new QHBoxLayout;
        if (m_diagLoading)
            row->addWidget(spinner(16));
        auto *state = label(m_diagLoading ? texts.mvCheckingLocalEnv() : texts.mvNotChecked(), 13);
        state->setObjectName(u"diagStateLabel"_s);
        row->addWidget(state, 1);
        inner->addLayout(row);
        return;
    }
    const QColor headColor = levelColor(m_diag->level, this);
    auto *head = new QHBoxLayout;
    head->addWidget(label(levelMark(m_diag->level), 18, QFont::Bold, headColor), 0, Qt::AlignTop);
    auto *verdict = label(m_diag->verdict, 13.5, QFont::DemiBold, headColor);
    verdict->setObjectName(u"diagVerdictLabel"_s);
    verdict->setWordWrap(true);
    head->addWidget(verdict, 1);
    inner->addLayout(head);
    if (!m_diag->items.isEmpty()) {
        // The titles' column: 116 px, wider for longer titles up to a
        // limit, past which a title wraps instead of being cut.
        int titleWidth = diagTitleMinWidth;
        for (const DiagItem &item : m_diag->items) {
            QFont titleFont = font();
            // The titles below ask for 12.5 px, which label() rounds to 13, so the measuring font
            // has to be 13 px as well. If one is changed without the other, titles wrap too early
            // or leave a gap. The 2 px are slack against wrapping a title that just fits.
            titleFont.setPixelSize(13);
            titleWidth = std::max(titleWidth, QFontMetrics(titleFont).horizontalAdvance(item.title) + 2);
        }
        // The widest title sets the width for all rows: one measuring 128 px gives 130 for each,
        // provided that is below the upper limit.
        titleWidth = std::min(titleWidth, diagTitleMaxWidth);
        inner->addSpacing(12);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(u"color: "_s + material::styleSheetColor(secondaryText(this, 0.3)) + u";"_s);
        inner->addWidget(divider);
        inner->addSpacing(4);
        for (const DiagItem &item : m_diag->items) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            // Marks of one width, so that the titles line up.
            auto *mark = label(levelMark(item.level), 15, QFont::Bold, levelColor(item.level, this));
            mark->setFixedWidth(16);
            mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            row->addWidget(mark, 0, Qt::AlignTop);
            auto *title = label(item.title, 12.5);
            title->setObjectName(u"diagItemTitle"_s);
            title->setWordWrap(true);
            title->setFixedWidth(titleWidth);
            row->addWidget(title, 0, Qt::AlignTop);
            auto *valueColumn = new QVBoxLayout;
            auto *value = label(item.value, 12.5);
            value->setWordWrap(true);
            valueColumn->addWidget(value);
            // A missing detail and an empty one are treated alike, so no blank line appears under
            // the value.
            if (item.detail && !item.detail->isEmpty()) {
                auto *detail = label(*item.detail, 11.5, QFont::Normal, secondaryText(this, 0.85));
                detail->setWordWrap(true);
                valueColumn->addWidget(detail);
            }
            row->addLayout(valueColumn, 1);
            inner->addLayout(row);
        }
    }
    // The reset is offered just when the diagnosis reports the system proxy as taken. After a
    // successful reset the next diagnosis decides whether the button is still there.
    if (m_diag->systemProxyTaken) {
        inner->addSpacing(10);
        auto *reset = new material::Button(texts.mvResetMelvoraSystemProxy(), material::ButtonVariant::tonal);
        reset->setObjectName(u"resetSystemProxyButton"_s);
        reset->setEnabled(!m_resetting);
        reset->setLeadingProgress(m_resetting ? std::optional<int>(resetSpinnerSize) : std::nullopt);
        connect(reset, &QAbstractButton::clicked, this, [this] { resetOwnSystemProxy(); });
        inner->addWidget(reset, 0, Qt::AlignLeft);
        QColor faded = palette().color(QPalette::WindowText);
        faded.setAlphaF(0.75);
        auto *hint = label(texts.mvResetProxyHint(), 11.5, QFont::Normal, faded);
        hint->setWordWrap(true);
        inner->addWidget(hint);
    }
}

// Redraws the whole grid from m_unlock, also for a single new result, since unlockWorker() calls
// it after each check. The position in the list decides the cell, so cards keep their places
// whatever order the answers come in.
void MelvoraDetectionView::renderUnlock()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *grid = freshLayout<QGridLayout>(m_unlockGrid);
    grid->setHorizontalSpacing(cardSpacing);
    grid->setVerticalSpacing(cardSpacing);
    const QColor neutral = secondaryText(this);
    for (qsizetype i = 0; i < m_unlock.size(); ++i) {
        const UnlockResult &result = m_unlock.at(i);
        const QColor color = detectionUnlockColor(result.status, neutral);
        QFrame *card = roundedBox(u"unlockCard"_s, 12, material::styleSheetColor(mutedSurface(this, 0.35)));
        // The cards share one object name, which their style rule depends on, so these properties
        // are what tells one service and status from another.
        card->setProperty("unlockName", result.name);
        card->setProperty("unlockStatus", static_cast<int>(result.status));
        card->setFixedHeight(unlockCellHeight);
        auto *row = new QHBoxLayout(card);
        // No left margin, so the coloured bar lies flush with the card's edge; its left corners
        // use the card's radius of 12 px to follow the rounding.
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(8);
        auto *bar = new QFrame;
        bar->setFixedWidth(4);
        bar->setStyleSheet(u"background: "_s + material::styleSheetColor(color)
            + u"; border-top-left-radius: 12px; "
              u"border-bottom-left-radius: 12px;"_s);
        row->addWidget(bar);
        row->addWidget(serviceIcon(result.name, 36));
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        // One line; a long name ends in an ellipsis with the full name in the tooltip.
        auto *name = new TooltipText(result.name, material::TextStyle::bodyMedium);
        name->setObjectName(u"unlockNameText"_s);
        QFont nameFont = name->font();
        nameFont.setPixelSize(13);
        nameFont.setWeight(QFont::Bold);
        name->setFont(nameFont);
        text->addWidget(name);
        auto *status = new QHBoxLayout;
        status->setSpacing(6);
        if (result.status == UnlockStatus::loading) {
            status->addWidget(spinner(14));
        } else {
            QString chipText;
            switch (result.status) {
            case UnlockStatus::idle:
                chipText = texts.mvUnlockAfterConnect();
                break;
            case UnlockStatus::na:
                chipText = texts.mvNotApplicable();
                break;
            case UnlockStatus::error:
                chipText = texts.mvCheckFailed();
                break;
            case UnlockStatus::yes:
                chipText = u"Yes"_s;
                break;
            case UnlockStatus::no:
                chipText = u"No"_s;
                break;
            // Handled by the spinner branch above and listed here to keep the switch complete
            // without a default.
            case UnlockStatus::loading:
                break;
            }
            auto *chip = new UnlockChip(chipText, color);
            status->addWidget(chip, 0, Qt::AlignVCenter);
            if (!result.region.isEmpty())
                status->addWidget(regionLabel(result.region, 11.5), 0, Qt::AlignVCenter);
            if (!result.note.isEmpty()) {
                // One line; a long note ends in an ellipsis, with the whole in its tooltip.
                auto *note = new TooltipText(result.note, material::TextStyle::bodySmall);
                note->setObjectName(u"unlockNoteText"_s);
                QFont noteFont = note->font();
                noteFont.setPixelSize(11);
                note->setFont(noteFont);
                note->setColorRole(&material::ColorScheme::onSurfaceVariant);
                // With the Ignored policy the note's text width does not count as a wish, so a
                // long note takes the room left beside the chip instead of widening its card and
                // the column.
                note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                status->addWidget(note, 1, Qt::AlignVCenter);
            }
        }
        status->addStretch(1);
        text->addLayout(status);
        row->addLayout(text, 1);
        // Fills row by row: with three columns, index 5 goes to row 1, column 2. The column count
        // must not be zero here.
        grid->addWidget(card, static_cast<int>(i / m_columns), static_cast<int>(i % m_columns));
    }
    // Equal stretch gives the columns the same width, even when a row is not full or one card
    // holds a longer text.
    for (int c = 0; c < m_columns; ++c)
        grid->setColumnStretch(c, 1);
}

// Redraws both groups, side by side or stacked as layoutForWidth() decided. The casts bring the
// two layout types to their common base, which the conditional expression needs.
void MelvoraDetectionView::renderLatency()
{
    const AppLocalizations texts = AppLocalizations::current();
    QBoxLayout *layout = m_stacked ? static_cast<QBoxLayout *>(freshLayout<QVBoxLayout>(m_latency))
                                   : static_cast<QBoxLayout *>(freshLayout<QHBoxLayout>(m_latency));
    layout->setSpacing(12);
    // Builds one group. The accent colours just the heading and its dot and says nothing about
    // speed; the rows get their colours from the measured times.
    const auto group = [this, &texts](const QString &title, const QColor &accent, const QList<LatencyResult> &rows,
                           const QString &name) {
        QFrame *card = roundedBox(name, 12, material::styleSheetColor(mutedSurface(this, 0.2)));
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(14, 12, 14, 12);
        inner->setSpacing(8);
        auto *head = new QHBoxLayout;
        auto *dot = new QLabel;
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(u"background: "_s + material::styleSheetColor(accent) + u"; border-radius: 5px;"_s);
        head->addWidget(dot);
        head->addWidget(label(title, 13.5, QFont::Bold, accent));
        head->addStretch(1);
        inner->addLayout(head);
        // An empty list stands for "not measured yet", the state that runAllTask() creates by
        // clearing the lists.
        if (rows.isEmpty()) {
            auto *testing = new QHBoxLayout;
            testing->addWidget(spinner(14));
            testing->addWidget(label(texts.mvTesting(), 12.5), 1);
            inner->addLayout(testing);
        }
        for (const LatencyResult &result : rows) {
            const QColor color = detectionLatencyColor(result.ms);
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(serviceIcon(result.name, 20));
            row->addWidget(label(result.name, 13), 1);
            auto *mark = new QLabel;
            mark->setFixedSize(8, 8);
            mark->setStyleSheet(u"background: "_s + material::styleSheetColor(color) + u"; border-radius: 4px;"_s);
            row->addWidget(mark);
            auto *value = label(
                result.ms ? QString::number(*result.ms) + u" ms"_s : texts.mvTimeout(), 13, QFont::DemiBold, color);
            value->setObjectName(u"latencyValue"_s);
            row->addWidget(value);
            inner->addLayout(row);
        }
        // Keeps the rows at the top when the neighbouring group has more of them and makes this
        // card taller.
        inner->addStretch(1);
        return card;
    };
    layout->addWidget(group(texts.mvDomestic(), green, m_latDomestic, u"domesticLatency"_s), 1);
    layout->addWidget(group(texts.mvInternational(), amber, m_latIntl, u"internationalLatency"_s), 1);
}

// Draws the exit IP card and the split-route card together. The two results arrive independently,
// from exitIpTask() and runAllTask(), so each call has to cope with the other one still being
// absent.
void MelvoraDetectionView::renderSplit()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *ipLayout = freshLayout<QVBoxLayout>(m_ipCard);
    QFrame *box = roundedBox(u"ipBox"_s, 14, material::styleSheetColor(mutedSurface(this, 0.35)));
    ipLayout->addWidget(box);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 12, 14, 12);
    // Tested first because m_ip keeps the address of the previous run while a new lookup is going
    // on; the spinner hides that old address.
    if (m_ipLoading) {
        inner->addWidget(spinner(20), 0, Qt::AlignCenter);
    } else if (!m_ip) {
        auto *failed = label(texts.mvCheckFailedConnectFirst(), 13, QFont::Normal, secondaryText(this));
        failed->setObjectName(u"ipFailedLabel"_s);
        failed->setWordWrap(true);
        inner->addWidget(failed);
    } else {
        // The four pairs side by side, wrapping onto more lines when narrow.
        auto *pairs = new QWidget;
        pairs->setObjectName(u"ipPairs"_s);
        auto *wrap = new WrapLayout(pairs, 28, 14);
        // Adds one title and value to the wrapping row. The pair sits in a widget of its own, so
        // wrapping moves title and value together and never splits them.
        const auto pair = [this, wrap](const QString &title, QWidget *value, const QString &name) {
            auto *cell = new QWidget;
            auto *column = new QVBoxLayout(cell);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            column->addWidget(label(title, 12, QFont::Normal, secondaryText(this)));
            value->setObjectName(name);
            column->addWidget(value);
            wrap->addWidget(cell);
        };
        const auto dash = [](const QString &value) { return value.isEmpty() ? u"-"_s : value; };
        // One line each; a value longer than the card ends in an ellipsis.
        const auto value = [](const QString &text) {
            auto *shown = new TooltipText(text, material::TextStyle::bodyMedium);
            QFont valueFont = shown->font();
            valueFont.setPixelSize(14);
            valueFont.setWeight(QFont::DemiBold);
            shown->setFont(valueFont);
            return shown;
        };
        pair(texts.mvIpAddress(), value(dash(m_ip->ip)), u"ipValue"_s);
        QFont countryFont = QApplication::font();
        countryFont.setPixelSize(14);
        countryFont.setWeight(QFont::DemiBold);
        pair(texts.mvCountryRegion(),
            new EmojiText(detectionCountryFlag(m_ip->countryCode) + u' ' + m_ip->country, countryFont, 1),
            u"countryValue"_s);
        pair(texts.mvCity(), value(dash(m_ip->city)), u"cityValue"_s);
        pair(u"ISP"_s, value(dash(m_ip->isp)), u"ispValue"_s);
        inner->addWidget(pairs);
    }

    auto *splitLayout = freshLayout<QVBoxLayout>(m_splitCard);
    // The layout has already been renewed at this point, so an empty list leaves an empty card
    // without rows from before.
    if (m_split.isEmpty())
        return;
    // The gap to the IP card belongs to this card's content, so it does not show while there are
    // no rows.
    splitLayout->addSpacing(12);
    QFrame *rows = roundedBox(u"splitBox"_s, 14, material::styleSheetColor(mutedSurface(this, 0.35)));
    splitLayout->addWidget(rows);
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(14, 10, 14, 10);
    list->setSpacing(8);
    for (const SplitRouteResult &result : std::as_const(m_split)) {
        const QColor color = result.ok ? green : red;
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(label(result.ok ? u"✓"_s : u"✕"_s, 14, QFont::Bold, color));
        row->addWidget(serviceIcon(result.name, 20));
        row->addWidget(label(result.name, 13));
        auto *badge = label(result.domestic ? texts.mvDomestic() : texts.mvInternational(), 10.5);
        // The name has to match the selector in the style sheet below. That sheet sets no text
        // colour, so the badge keeps the palette's.
        badge->setObjectName(u"splitBadge"_s);
        badge->setStyleSheet(u"QLabel#splitBadge { background: "_s + material::styleSheetColor(mutedSurface(this, 0.5))
            + u"; border-radius: 4px; padding: 0px 5px; }"_s);
        row->addWidget(badge);
        row->addStretch(1);
        // Takes the colour of the result, so mark and region code agree; an empty code shows the
        // globe alone.
        auto *code = regionLabel(result.countryCode, 12, color);
        code->setObjectName(u"splitCode"_s);
        row->addWidget(code);
        list->addLayout(row);
    }
}
