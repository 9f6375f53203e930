/*
 * Draws a month of traffic as three total cards followed by one row per logged day. load() fetches
 * the logs into m_logs, and render() rebuilds the whole list from that field, so no figure is kept
 * in a widget between renders. One summary computed from the logs feeds both the cards and the
 * bars, which keeps the two in step. The list has to be added before start(), because render()
 * writes into its layout.
 */
#include "views/melvora/MelvoraStatPage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/LayoutClear.h"

using namespace Qt::StringLiterals;

namespace
{
    material::TextLabel *statText(
        const QString &text, material::TextStyle style, QWidget *parent, const QString &name = {}, bool bold = false)
    {
        return melText(text, style, parent, { .name = name, .weight = bold ? QFont::Bold : QFont::Normal });
    }

    /// A day's share of the busiest day.
    class StatBar final : public QWidget
    {
    public:
        // `fraction` is used as given, without clamping: 0.25 on a bar 200 pixels wide fills the
        // left 50 pixels.
        StatBar(double fraction, QWidget *parent)
            : QWidget(parent)
            , m_fraction(fraction)
        {
            setObjectName(u"statBar"_s);
            // Kept as a dynamic property as well, so the value can be read through QObject
            // although the class is local to this source file.
            setProperty("fraction", fraction);
            setFixedHeight(6);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const material::Theme &theme = material::Theme::instance();
            painter.setBrush(theme.color(&material::ColorScheme::surfaceContainerHighest));
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
            // A day without traffic shows just the empty track.
            if (m_fraction <= 0)
                return;
            painter.setBrush(theme.color(&material::ColorScheme::primary));
            painter.drawRoundedRect(QRectF(0, 0, m_fraction * width(), height()), 4, 4);
        }

    private:
        double m_fraction;
    };
}

MelvoraStatPage::MelvoraStatPage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraStatPage"_s, AppLocalizations::current().mvDataUsage(), u"statRefreshButton"_s, parent)
{
    addList(u"statList"_s, { 16, 16, 16, 32 }, 0);

    start();
}

MelvoraStatPage::~MelvoraStatPage() = default;

QCoro::Task<> MelvoraStatPage::load()
{
    // Not a coroutine itself: it passes on the task loadRecords() makes. The fetch captures the
    // API's address instead of the page.
    return loadRecords<MelvoraTrafficLog>(
        m_logs, [api = &m_kit.api](const QString &token) { return api->fetchTrafficLog(token); });
}

void MelvoraStatPage::render()
{
    // While the ring shows, the list is left as it is.
    if (showsRing())
        return;
    // Each render adds its widgets anew, so the earlier ones have to go first or the rows would
    // pile up.
    clearLayoutLater(listLayout());
    stack()->setCurrentIndex(1);
    const AppLocalizations texts = AppLocalizations::current();
    // The error takes over the page just when there are no logs to show; with logs in hand the
    // figures are drawn as usual.
    if (error() && m_logs.isEmpty()) {
        melEmptyNote(
            listLayout(), listContent(), static_cast<material::Icon>(0xE1AF), *error(), { .name = u"statError"_s });
        return;
    }
    const MelvoraStatSummary summary = MelvoraStatSummary::of(m_logs);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(10);
    // One entry per card, so the three cards share the same building code below and differ just in
    // these values.
    struct Total
    {
        char32_t icon;
        qint64 bytes;
        QString caption;
        material::ColorRole role;
        QString name;
    };
    const Total shown[] = {
        { 0xF09B, summary.upload, texts.mvTotalUpload(), &material::ColorScheme::tertiary, u"statTotalUpload"_s },
        { 0xF090, summary.download, texts.mvTotalDownload(), &material::ColorScheme::primary, u"statTotalDownload"_s },
        { 0xE1AF, summary.total(), texts.mvTotal(), &material::ColorScheme::secondary, u"statTotal"_s },
    };
    for (const Total &total : shown) {
        auto *card = new material::Card(material::CardVariant::filled, listContent());
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(12, 16, 12, 16);
        auto *icon = new material::IconView(static_cast<material::Icon>(total.icon), 20, card);
        icon->setColorRole(total.role);
        column->addWidget(icon, 0, Qt::AlignLeft);
        // Created empty because the text is set through the scaling helper below.
        auto *value = statText(QString(), material::TextStyle::titleMedium, card, total.name, true);
        value->setColorRole(total.role);
        // Scaled down to fit its card, never cut.
        (new MelvoraScaleDown(value))->setText(melvoraStatSize(total.bytes));
        column->addWidget(value);
        column->addWidget(statText(total.caption, material::TextStyle::labelSmall, card));
        // An equal stretch gives the three cards the same share of the width.
        totals->addWidget(card, 1);
    }
    listLayout()->addLayout(totals);
    listLayout()->addSpacing(20);
    listLayout()->addWidget(
        statText(texts.mvDailyUsageThisMonth(), material::TextStyle::titleSmall, listContent(), {}, true));
    listLayout()->addSpacing(10);
    // The cards and the heading stay in place for an empty month; this note stands in for the
    // rows, and the loop below does nothing.
    if (m_logs.isEmpty()) {
        listLayout()->addSpacing(48);
        auto *none
            = statText(texts.mvNoUsageThisMonth(), material::TextStyle::bodyMedium, listContent(), u"statEmpty"_s);
        none->setColorRole(&material::ColorScheme::onSurfaceVariant);
        listLayout()->addWidget(none, 0, Qt::AlignHCenter);
        listLayout()->addSpacing(48);
    }
    for (const MelvoraTrafficLog &log : m_logs) {
        auto *row = new QWidget(listContent());
        row->setObjectName(u"statRow"_s);
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *day = statText(melvoraStatDay(log.recordAt), material::TextStyle::bodySmall, row, u"statDay"_s);
        // The same width for every day label makes the upload icons line up from row to row.
        day->setFixedWidth(44);
        line->addWidget(day);
        line->addWidget(new material::IconView(static_cast<material::Icon>(0xF09B), 14, row));
        line->addWidget(statText(melvoraStatSize(log.upload), material::TextStyle::bodySmall, row));
        line->addSpacing(8);
        line->addWidget(new material::IconView(static_cast<material::Icon>(0xF090), 14, row));
        line->addWidget(statText(melvoraStatSize(log.download), material::TextStyle::bodySmall, row));
        // Pushes the day's total to the right edge.
        line->addStretch();
        // Upload and download are added as byte counts before formatting: 300 and 700 bytes are
        // formatted as 1000, not as two rounded figures joined.
        line->addWidget(statText(
            melvoraStatSize(log.upload + log.download), material::TextStyle::bodySmall, row, u"statRowTotal"_s, true));
        rowColumn->addLayout(line);
        // The share comes from the summary of all logs, since a single log can't tell which day
        // was the busiest.
        rowColumn->addWidget(new StatBar(summary.fraction(log), row));
        listLayout()->addWidget(row);
        listLayout()->addSpacing(14);
    }
    // Takes up the spare height, so a short list stays at the top.
    listLayout()->addStretch();
}
