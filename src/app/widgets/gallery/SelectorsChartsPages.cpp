/*
 * Builds two gallery pages, one of choosers and one of charts with a grid of tiles. Both stack
 * titled rows in a column with 24 px margins and pass through the same scroll area wrapper. The
 * samples keep their own state: a tab bar gets its choice handed back, and the palette and the
 * text beside it share one notifier. The charts page is a class with a debouncer member, which its
 * grid is given.
 */
#include "gallery/SelectorsChartsPages.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "common/Debouncer.h"
#include "controls/TextLabel.h"
#include "gallery/GalleryLayout.h"
#include "theme/Theme.h"
#include "widgets/ColorSchemeBox.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonTabBar.h"
#include "widgets/DonutChart.h"
#include "widgets/EmojiText.h"
#include "widgets/LineChart.h"
#include "widgets/Palette.h"
#include "widgets/ScrollAreas.h"
#include "widgets/SubscriptionInfoView.h"
#include "widgets/SuperGrid.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using material::ColorScheme;

namespace
{
    /// A rounded strip behind the tab bar: the bar has no fill of its own.
    class TabBarTrack final : public GalleryBackdrop
    {
    public:
        using GalleryBackdrop::GalleryBackdrop;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(WidgetExt::role(&ColorScheme::surfaceContainerHighest));
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
    };

    // Wraps the charts page as well as the chooser page. The scroll area takes ownership of
    // `content`, whose layout has to be set before this call.
    QWidget *selectorsPage(QWidget *content)
    {
        QScrollArea *scroll = framelessScroll();
        scroll->setWidget(content);
        return scroll;
    }

    QWidget *tabBarIn(Qt::LayoutDirection direction, const QString &selected)
    {
        auto *track = new TabBarTrack;
        // The 2 px margins leave 297 px for the bar, a width that divides evenly by its three tabs
        // (99 px each).
        track->setFixedWidth(301);
        auto *layout = new QVBoxLayout(track);
        layout->setContentsMargins(2, 2, 2, 2);
        // The caller owns the value: the choice goes straight back to the bar.
        auto self = std::make_shared<QPointer<CommonTabBar>>();
        // The callback is an argument of the constructor whose result it needs, so it captures a
        // shared slot that is filled in just after construction. Until then, and again once the
        // bar is destroyed, the QPointer in the slot is null and the callback does nothing.
        auto *bar = new CommonTabBar(
            { { u"rule"_s, u"Smart routing"_s }, { u"global"_s, u"Global"_s }, { u"direct"_s, u"Direct"_s } }, selected,
            [self](const QVariant &value) {
                if (*self)
                    (*self)->setSelectedValue(value);
            },
            WidgetExt::role(&ColorScheme::surface));
        *self = bar;
        // Set on the bar itself, so the sample keeps its direction whatever the application's own
        // layout direction is.
        bar->setLayoutDirection(direction);
        layout->addWidget(bar);
        return track;
    }

    // Cuts the top left and bottom right corners by 18 px. For a rect from (0, 0) to (100, 60) the
    // path runs (18, 0), (100, 0), (100, 42), (82, 60), (0, 60), (0, 18), and closing it draws the
    // top left diagonal. A rect less than 18 px wide or high would make the edges cross.
    CardShape cutCornerShape()
    {
        return [](const QRectF &rect) {
            QPainterPath path;
            const double cut = 18;
            path.moveTo(rect.left() + cut, rect.top());
            path.lineTo(rect.right(), rect.top());
            path.lineTo(rect.right(), rect.bottom() - cut);
            path.lineTo(rect.right() - cut, rect.bottom());
            path.lineTo(rect.left(), rect.bottom());
            path.lineTo(rect.left(), rect.top() + cut);
            path.closeSubpath();
            return path;
        };
    }

    QWidget *cardBody(const QString &text)
    {
        auto *label = new material::TextLabel(text, material::TextStyle::bodyMedium);
        label->setContentsMargins(16, 14, 16, 14);
        return label;
    }

    class ChartsGalleryPage final : public GalleryBackdrop
    {
    public:
        ChartsGalleryPage()
        {
            auto *column = new QVBoxLayout(this);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(24);

            QList<Point> speeds;
            // A sine wave with a five-step sawtooth on top gives a jagged but repeatable curve.
            // The values stay between 10 and 94; for i = 1 the sine adds about 9.8 and the
            // sawtooth 6, which makes about 55.8. Dividing by 3.0 keeps the angle fractional.
            for (int i = 0; i < 32; ++i)
                speeds.append({ static_cast<double>(i), 40 + 30 * std::sin(i / 3.0) + (i % 5) * 6.0 });
            auto *line = new LineChart(speeds, WidgetExt::role(&ColorScheme::primary), 0ms);
            line->setFixedSize(420, 140);
            auto *flat = new LineChart({ { 0, 5 }, { 1, 5 }, { 2, 5 } }, WidgetExt::role(&ColorScheme::tertiary), 0ms);
            flat->setFixedSize(200, 140);
            column->addWidget(galleryTitled(
                u"LineChart: 32 samples, and a flat series at 70 %"_s, galleryRow({ line, flat }, 12, Qt::AlignTop)));

            // The values add up to 4.15e9, so the first item is about 77 % of the total and the
            // second about 23 %.
            auto *donut = new DonutChart({ DonutChartData(3.2e9, WidgetExt::role(&ColorScheme::primary)),
                                             DonutChartData(9.5e8, WidgetExt::role(&ColorScheme::tertiary)) },
                300ms);
            donut->setFixedSize(140, 140);
            auto *single = new DonutChart({ DonutChartData(1, WidgetExt::role(&ColorScheme::secondary)) }, 300ms);
            single->setFixedSize(140, 140);
            // The zero item comes first, with two non-zero items after it, so the sample covers an
            // item with no share at the start of the list.
            auto *small = new DonutChart({ DonutChartData(0, WidgetExt::role(&ColorScheme::error)),
                                             DonutChartData(100, WidgetExt::role(&ColorScheme::primary)),
                                             DonutChartData(30, WidgetExt::role(&ColorScheme::tertiary)) },
                300ms);
            small->setFixedSize(140, 140);
            column->addWidget(galleryTitled(u"DonutChart: upload and download, one item, a zero item"_s,
                galleryRow({ donut, single, small }, 12, Qt::AlignTop)));

            QList<SuperGridTile> tiles;
            const QStringList titles { u"Account"_s, u"Connect"_s, u"Route"_s, u"Mode"_s, u"Traffic"_s, u"Speed"_s };
            for (qsizetype i = 0; i < titles.size(); ++i) {
                CommonCard::Options options;
                options.info = Info { titles[i], std::nullopt };
                auto *card = new CommonCard(cardBody(u"Tile %1"_s.arg(i + 1)), options);
                // The first tile gets a 2 where the others get a 1, so the grid holds tiles of
                // unequal size.
                tiles.append({ card, i == 0 ? 2 : 1, 1 });
            }
            auto *grid = new SuperGrid(
                tiles, 4, 12, 12, [] {}, m_debouncer);
            // The width has to be fixed before the height is worked out below: setFixedWidth
            // resizes the grid at once, and heightForWidth is then asked about that width.
            grid->setFixedWidth(4 * 150 + SuperGrid::overhang);
            grid->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // With a fixed size policy the surrounding layout does not adjust the height, so it is
            // worked out again whenever the items change, for example when a deleted tile leaves
            // fewer rows.
            QObject::connect(grid, &SuperGrid::itemsChanged, grid,
                [grid] { grid->setFixedHeight(grid->heightForWidth(grid->width())); });
            grid->setFixedHeight(grid->heightForWidth(grid->width()));
            column->addWidget(galleryTitled(u"SuperGrid: drag a tile over another, or delete one"_s, grid));
            column->addStretch(1);
        }

    private:
        // A member, so that it outlasts the constructor in which the grid is given it.
        Debouncer m_debouncer;
    };
}

QWidget *buildSelectorsGalleryPage()
{
    auto *content = new GalleryBackdrop;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    column->addWidget(galleryTitled(u"CommonTabBar: left to right and right to left, 301 px"_s,
        galleryRow({ tabBarIn(Qt::LeftToRight, u"rule"_s), tabBarIn(Qt::RightToLeft, u"rule"_s) }, 24, Qt::AlignTop)));

    // Parented to the page, so it lives as long as the palette and the swatch that use it.
    auto *notifier = new ColorNotifier(QColor(0x7C, 0x5C, 0xF6), content);
    auto *palette = new Palette(notifier);
    palette->setFixedSize(260, 260);
    // The signal reports later changes, so the first text is taken from the notifier directly:
    // "#7c5cf6".
    auto *swatch = new material::TextLabel(notifier->value().name(), material::TextStyle::labelLarge);
    QObject::connect(notifier, &ColorNotifier::valueChanged, swatch,
        [swatch](const QColor &color) { swatch->setText(color.name()); });
    column->addWidget(galleryTitled(u"Palette"_s, galleryRow({ palette, swatch }, 12, Qt::AlignTop)));

    QList<QWidget *> boxes;
    boxes.append(new ColorSchemeBox(std::nullopt, true, {}));
    // The literals are QRgb values, whose top byte is alpha, hence the leading FF.
    for (const QRgb color : { 0xFF2E7D32u, 0xFFD81B60u, 0xFF0288D1u, 0xFFF57C00u }) {
        auto *box = new ColorSchemeBox(color, false, {});
        box->setFixedSize(88, 88);
        boxes.append(box);
    }
    // The loop sizes the boxes it creates itself; the default box was added before it and gets the
    // same size here.
    boxes.first()->setFixedSize(88, 88);
    column->addWidget(
        galleryTitled(u"ColorSchemeBox: default (selected) and four colours"_s, galleryRow(boxes, 12, Qt::AlignTop)));

    // The 64-bit type matters for the totals below: 4 * gib is 4,294,967,296, which does not fit
    // in 32 bits.
    constexpr qint64 gib = 1024LL * 1024 * 1024;
    // The first two amounts add up to 2 of 4 GiB, half the total. In the second sample they make 6
    // of 4 GiB, so the view has to cope with a share of 150 %.
    auto *half = new SubscriptionInfoView(SubscriptionInfo { gib, gib, 4 * gib, 0 });
    half->setFixedWidth(320);
    auto *over = new SubscriptionInfoView(SubscriptionInfo { 3 * gib, 3 * gib, 4 * gib, 1'900'000'000 });
    over->setFixedWidth(320);
    column->addWidget(
        galleryTitled(u"SubscriptionInfoView: half used, exceeded"_s, galleryRow({ half, over }, 24, Qt::AlignTop)));

    // Both cards use the same outline and differ in the selection flag and the text, so the
    // selected look can be compared on an irregular shape.
    CommonCard::Options shaped;
    shaped.shape = cutCornerShape();
    shaped.isSelected = true;
    auto *shapedCard = new CommonCard(cardBody(u"Cut corners"_s), shaped);
    CommonCard::Options plain;
    plain.shape = cutCornerShape();
    auto *plainCard = new CommonCard(cardBody(u"Cut corners, plain"_s), plain);
    QFont emojiFont = WidgetExt::font(material::TextStyle::titleMedium);
    auto *emoji = new EmojiText(u"Tokyo 🇯🇵 → Seoul 🇰🇷 😀"_s, emojiFont);
    column->addWidget(galleryTitled(u"CommonCard with a free-form shape; EmojiText at the app's text scale"_s,
        galleryRow({ shapedCard, plainCard, emoji }, 12, Qt::AlignTop)));
    column->addStretch(1);
    return selectorsPage(content);
}

QWidget *buildChartsGalleryPage()
{
    return selectorsPage(new ChartsGalleryPage);
}
