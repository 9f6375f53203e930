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
        StatBar(double fraction, QWidget *parent)
            : QWidget(parent)
            , m_fraction(fraction)
        {
            setObjectName(u"statBar"_s);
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
    const MelvoraScrollPage list = melScrollPage(stack(), u"statList"_s, { 16, 16, 16, 32 }, 0);
    m_content = list.content;
    m_contentLayout = list.layout;

    start();
}

MelvoraStatPage::~MelvoraStatPage() = default;

void MelvoraStatPage::open(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new MelvoraStatPage(kit));
}

QCoro::Task<> MelvoraStatPage::load()
{
    auto loading = run<QList<MelvoraTrafficLog>>(
        [api = &m_kit.api](const QString &token) { return api->fetchTrafficLog(token); });
    std::optional<QList<MelvoraTrafficLog>> logs = co_await std::move(loading);
    if (!logs)
        co_return;
    m_logs = std::move(*logs);
    finish();
}

void MelvoraStatPage::render()
{
    if (showsRing())
        return;
    melClearLayout(m_contentLayout);
    stack()->setCurrentIndex(1);
    const AppLocalizations texts = AppLocalizations::current();
    if (error() && m_logs.isEmpty()) {
        m_contentLayout->addSpacing(120);
        m_contentLayout->addWidget(
            new material::IconView(static_cast<material::Icon>(0xE1AF), 44, m_content), 0, Qt::AlignHCenter);
        m_contentLayout->addSpacing(12);
        m_contentLayout->addWidget(
            statText(*error(), material::TextStyle::bodyLarge, m_content, u"statError"_s), 0, Qt::AlignHCenter);
        m_contentLayout->addStretch();
        return;
    }
    const MelvoraStatSummary summary = MelvoraStatSummary::of(m_logs);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(10);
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
        auto *card = new material::Card(material::CardVariant::filled, m_content);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(12, 16, 12, 16);
        auto *icon = new material::IconView(static_cast<material::Icon>(total.icon), 20, card);
        icon->setColorRole(total.role);
        column->addWidget(icon, 0, Qt::AlignLeft);
        auto *value = statText(melvoraStatSize(total.bytes), material::TextStyle::titleMedium, card, total.name, true);
        value->setColorRole(total.role);
        column->addWidget(value);
        column->addWidget(statText(total.caption, material::TextStyle::labelSmall, card));
        totals->addWidget(card, 1);
    }
    m_contentLayout->addLayout(totals);
    m_contentLayout->addSpacing(20);
    m_contentLayout->addWidget(
        statText(texts.mvDailyUsageThisMonth(), material::TextStyle::titleSmall, m_content, {}, true));
    m_contentLayout->addSpacing(10);
    if (m_logs.isEmpty()) {
        m_contentLayout->addSpacing(48);
        auto *none = statText(texts.mvNoUsageThisMonth(), material::TextStyle::bodyMedium, m_content, u"statEmpty"_s);
        none->setColorRole(&material::ColorScheme::onSurfaceVariant);
        m_contentLayout->addWidget(none, 0, Qt::AlignHCenter);
        m_contentLayout->addSpacing(48);
    }
    for (const MelvoraTrafficLog &log : m_logs) {
        auto *row = new QWidget(m_content);
        row->setObjectName(u"statRow"_s);
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *day = statText(melvoraStatDay(log.recordAt), material::TextStyle::bodySmall, row, u"statDay"_s);
        day->setFixedWidth(44);
        line->addWidget(day);
        line->addWidget(new material::IconView(static_cast<material::Icon>(0xF09B), 14, row));
        line->addWidget(statText(melvoraStatSize(log.upload), material::TextStyle::bodySmall, row));
        line->addSpacing(8);
        line->addWidget(new material::IconView(static_cast<material::Icon>(0xF090), 14, row));
        line->addWidget(statText(melvoraStatSize(log.download), material::TextStyle::bodySmall, row));
        line->addStretch();
        line->addWidget(statText(
            melvoraStatSize(log.upload + log.download), material::TextStyle::bodySmall, row, u"statRowTotal"_s, true));
        rowColumn->addLayout(line);
        rowColumn->addWidget(new StatBar(summary.fraction(log), row));
        m_contentLayout->addWidget(row);
        m_contentLayout->addSpacing(14);
    }
    m_contentLayout->addStretch();
}
