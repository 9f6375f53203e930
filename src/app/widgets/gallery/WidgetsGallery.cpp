/*
 * Builds the gallery window: a bar of page buttons above a stack of sample pages. A build function
 * per page creates the samples and wraps them in titled sections on a scrolling backdrop. The
 * constructor creates all pages at once, adding those from the sheets gallery and from the
 * selectors and charts code after its own six. Buttons, names and stacked pages are tied together
 * by position alone, so a new page has to be inserted at the same place in the titles, in
 * pageNames and in the order in which the pages are added. Page switches go through showPage, by
 * name.
 */
#include "gallery/WidgetsGallery.h"
#include "gallery/SheetsGallery.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "gallery/GalleryLayout.h"
#include "gallery/SelectorsChartsPages.h"
#include "theme/Theme.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonChip.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Effects.h"
#include "widgets/EmojiText.h"
#include "widgets/Grid.h"
#include "widgets/NullStatus.h"
#include "widgets/Scopes.h"
#include "widgets/SmallControls.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"
#include "widgets/Transitions.h"

using namespace Qt::StringLiterals;
using material::ColorScheme;

namespace
{
    // Lets a card's options be filled in within an expression. `fill` runs before the function
    // returns and is not kept, so what the lambdas capture by reference has to last just for the
    // call.
    CommonCard::Options cardWith(const std::function<void(CommonCard::Options &)> &fill)
    {
        CommonCard::Options options;
        fill(options);
        return options;
    }

    // No alignment is passed on, so sections take the full width of the page unless they have a
    // fixed width of their own.
    QWidget *galleryPage(const QList<QWidget *> &sections)
    {
        return galleryScrollPage(sections, QBoxLayout::TopToBottom, 24);
    }

    QWidget *galleryCardBody(const QString &text)
    {
        auto *label = new material::TextLabel(text, material::TextStyle::bodyMedium);
        label->setContentsMargins(16, 12, 16, 16);
        return label;
    }

    QWidget *buildScaffoldPage()
    {
        auto *scaffold = new CommonScaffold;
        scaffold->setTitle(u"Connections"_s);
        AppBarSearchState search;
        // The handler ignores the text; it is here so that the search state has one.
        search.onSearch = Callback<void(const QString &)>([](const QString &) {});
        scaffold->setSearchState(search);
        scaffold->setActions(
            { new material::IconButton(material::Icon::sort), new material::IconButton(material::Icon::moreVert) });
        scaffold->setLoading(true);
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        for (const auto &line : { u"www.example.com:443  →  Proxy"_s, u"api.example.org:443  →  DIRECT"_s,
                 u"cdn.example.net:80  →  Proxy"_s }) {
            column->addWidget(new material::TextLabel(line, material::TextStyle::bodyMedium));
        }
        column->addStretch(1);
        scaffold->setBody(list);
        scaffold->addKeyword(u"example.com"_s);
        scaffold->addKeyword(u"DIRECT"_s);
        scaffold->setFloatingActionButton(new CommonFloatingActionButton(material::Icon::add, u"Add rule"_s, {}));
        // A lower limit, so the scaffold may grow, while the search mode sample below is held at
        // exactly 120 px.
        scaffold->setMinimumHeight(420);

        auto *searching = new CommonScaffold;
        searching->setTitle(u"Logs"_s);
        // A copy, so it shares the handler and differs in the query. The state already given to
        // the first scaffold is set up separately.
        AppBarSearchState active = search;
        active.query = QString();
        searching->setSearchState(active);
        searching->setBody(new QLabel);
        searching->setFixedHeight(120);

        QList<QWidget *> actions = genActions(
            { new material::IconButton(material::Icon::search), new material::IconButton(material::Icon::delete_) });
        // The row of actions gets a spacing of 0 because genActions brings its own gaps; the
        // default of 12 px would be added to them.
        return galleryPage({ galleryTitled(u"CommonScaffold: loading bar, keywords, FAB"_s, scaffold),
            galleryTitled(u"Search mode"_s, searching),
            galleryTitled(u"genActions: 4 px between, 8 px after"_s, galleryRow(actions, 0)) });
    }

    // Shows the card states in two groups, with selected and error alone and, for plain cards,
    // both at once. The filled cards get no press handler, unlike the plain ones.
    QWidget *buildCardsPage()
    {
        QList<QWidget *> plain;
        plain.append(new CommonCard(
            galleryCardBody(u"Plain"_s), cardWith([&](CommonCard::Options &o) { o.onPressed = [] {}; })));
        plain.append(new CommonCard(galleryCardBody(u"Selected"_s), cardWith([&](CommonCard::Options &o) {
            o.isSelected = true;
            o.onPressed = [] {};
            // An empty widget takes the place of the selection mark, so this sample shows the
            // selected colours without a badge.
            o.selectWidget = new QWidget;
        })));
        plain.append(new CommonCard(galleryCardBody(u"Error"_s), cardWith([&](CommonCard::Options &o) {
            o.isError = true;
            o.onPressed = [] {};
        })));
        plain.append(new CommonCard(galleryCardBody(u"Error, selected"_s), cardWith([&](CommonCard::Options &o) {
            o.isSelected = true;
            o.isError = true;
            o.onPressed = [] {};
        })));
        QList<QWidget *> filled;
        filled.append(new CommonCard(
            galleryCardBody(u"Filled"_s), cardWith([&](CommonCard::Options &o) { o.type = CommonCardType::filled; })));
        filled.append(new CommonCard(galleryCardBody(u"Filled, selected"_s), cardWith([&](CommonCard::Options &o) {
            o.type = CommonCardType::filled;
            o.isSelected = true;
        })));
        filled.append(new CommonCard(galleryCardBody(u"Filled, error"_s), cardWith([&](CommonCard::Options &o) {
            o.type = CommonCardType::filled;
            o.isError = true;
        })));

        // A transparent layer for the card's selection mark: the stretch pushes the icon to the
        // right, the alignment keeps it at the top, and the margins hold it 8 px off both edges.
        auto *badge = new QWidget;
        auto *badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 8, 8, 0);
        badgeLayout->addStretch(1);
        badgeLayout->addWidget(new SelectIcon, 0, Qt::AlignTop);
        auto *info = new CommonCard(galleryCardBody(u"Hong Kong 01\n42 ms"_s), cardWith([&](CommonCard::Options &o) {
            o.isSelected = true;
            o.onPressed = [] {};
            o.selectWidget = badge;
            o.info = Info { u"Outbound mode"_s, material::Icon::search };
        }));
        info->setFixedWidth(260);

        auto *header
            = new InfoHeader(Info { u"Network speed with a long title that is cut off"_s, material::Icon::sort },
                { new material::IconButton(material::Icon::moreVert) });
        // Narrow on purpose of the sample: the long title and the action button have to share 300
        // px, so the title is cut off.
        header->setFixedWidth(300);

        QList<QWidget *> settings { new SettingInfoCard(Info { u"Light"_s, material::Icon::lightMode }, true, [] {}),
            new SettingInfoCard(Info { u"Dark"_s, material::Icon::darkMode }, false, [] {}),
            new SettingTextCard(u"System"_s, false, [] {}) };
        return galleryPage(
            { galleryTitled(u"Plain cards"_s, galleryRow(plain)), galleryTitled(u"Filled cards"_s, galleryRow(filled)),
                galleryTitled(u"Info header, selection badge"_s, galleryRow({ info, header })),
                galleryTitled(u"Setting cards"_s, galleryRow(settings)) });
    }

    QWidget *buildTextsPage()
    {
        auto *cut = new TooltipText(u"A proxy group name far too long for its box"_s, material::TextStyle::titleSmall);
        // Less than the text needs, which forces the cut-off case; the second label has no fixed
        // width and so shows its text in full.
        cut->setFixedWidth(180);
        auto *fits = new TooltipText(u"Fits"_s, material::TextStyle::titleSmall);
        auto *emoji
            = new EmojiText(u"🇯🇵 Tokyo 01 😀  🇺🇸 New York"_s, material::TypeScale::font(material::TextStyle::bodyLarge));

        QImage image(24, 24, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the circle is drawn; the
        // area around the circle stays transparent.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is saved below.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0xFF22C55E));
            p.setPen(Qt::NoPen);
            // A circle 20 px across, which leaves 2 px free on each side of the 24 px image for
            // the smoothed edge.
            p.drawEllipse(QRectF(2, 2, 20, 20));
        }
        QByteArray png;
        QBuffer buffer(&png);
        // QBuffer has to be open for writing before the image is saved to it; the bytes then land
        // in `png`.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The data URL holds the whole picture, so the second icon needs neither a file nor the
        // network. Base64 is plain ASCII, which fromLatin1 converts without loss.
        auto *icons = galleryRow({ new CommonTargetIcon(nullptr, QString(), 32),
            new CommonTargetIcon(nullptr, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()), 32) });

        QList<QWidget *> illustrations;
        // Walks the enum by number, so it relies on the kinds being numbered from 0 without gaps
        // and on `connection` being the last. A kind placed after it would not be shown, and the
        // count in the section title is fixed text.
        for (int k = 0; k <= static_cast<int>(EmptyIllustration::Kind::connection); ++k) {
            auto *ill = new EmptyIllustration(static_cast<EmptyIllustration::Kind>(k));
            illustrations.append(ill);
        }
        auto *grid = new Grid(4, 12, 12);
        for (QWidget *w : illustrations) {
            // The holder fills the grid cell and centres the illustration in it, so the picture
            // itself is not stretched.
            auto *holder = new QWidget;
            auto *l = new QHBoxLayout(holder);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(w, 0, Qt::AlignCenter);
            grid->addItem(new GridItemWidget(holder));
        }
        // With three gaps of 12 px, the 848 px leave 203 px for each of the four columns.
        grid->setFixedWidth(4 * 212);
        // Gets an illustration of its own, since a widget can have just one parent and those above
        // belong to the grid.
        auto *status = new NullStatus(u"No connections"_s, new EmptyIllustration(EmptyIllustration::Kind::connection));
        status->setFixedSize(420, 360);
        return galleryPage({ galleryTitled(u"TooltipText (cut off, fits)"_s, galleryRow({ cut, fits })),
            galleryTitled(u"EmojiText"_s, emoji), galleryTitled(u"CommonTargetIcon: default and inline"_s, icons),
            galleryTitled(u"NullStatus"_s, status), galleryTitled(u"The seven illustrations"_s, grid) });
    }

    QWidget *buildControlsPage()
    {
        auto *extended = new CommonFloatingActionButton(material::Icon::add, u"New profile"_s, {});
        // Holds the same button as the first sample, so the row shows one button in both states.
        auto *collapsedProvider = new CommonScaffoldFabExtendedProvider;
        collapsedProvider->setChild(new CommonFloatingActionButton(material::Icon::add, u"New profile"_s, {}));
        collapsedProvider->setFabExtended(false);
        auto *more = new MoreActionButton(u"Providers"_s, [] {});
        more->setFixedWidth(360);
        // The optional third argument puts a widget of one's own, here a count, into the button.
        auto *moreCount = new MoreActionButton(
            u"Rules"_s, [] {}, new material::TextLabel(u"128"_s));
        moreCount->setFixedWidth(360);
        auto *chips = galleryRow({ new CommonChip(u"example.com"_s, ChipType::delete_, [] {}),
            new CommonChip(
                u"Select all"_s, ChipType::action, [] {}, material::Icon::check) });
        auto *big = new CommonCircleLoading;
        // Overrides the default size; the loader beside it keeps its own, so the drawing can be
        // compared at both.
        big->setFixedSize(64, 64);
        return galleryPage({ galleryTitled(u"CommonFloatingActionButton: extended and collapsed"_s,
                                 galleryRow(QList<QWidget *> { extended, collapsedProvider })),
            galleryTitled(u"MoreActionButton"_s, galleryRow(QList<QWidget *> { more, moreCount })),
            galleryTitled(u"CommonChip: delete and action"_s, chips),
            galleryTitled(u"CommonCircleLoading (32 px and 64 px)"_s,
                galleryRow(QList<QWidget *> { new CommonCircleLoading, big })) });
    }

    // Mixes tiles with a height in units and tiles with their natural height (nullopt). At 720 px
    // with 12 px gaps a column is (720 - 36) / 4 = 171 px wide, so a tile of span 2 takes 354 px
    // and one of span 4 the full 720.
    QWidget *buildGridPage()
    {
        auto *grid = new Grid(4, 12, 12);
        const QList<std::pair<int, std::optional<int>>> tiles { { 2, 1 }, { 1, 2 }, { 1, 1 }, { 1, 1 },
            { 2, std::nullopt }, { 4, std::nullopt }, { 1, 1 } };
        int n = 0;
        for (const auto &[span, units] : tiles) {
            ++n;
            // Each card describes its own settings: the first reads "Tile 1 · span 2 · 1 unit" and
            // the fifth "Tile 5 · span 2 · natural". The last part is formatted on its own first,
            // so its %1 is already replaced when it goes into the outer text.
            auto *card = new CommonCard(galleryCardBody(u"Tile %1 · span %2%3"_s.arg(n).arg(span).arg(
                                            units ? u" · %1 unit"_s.arg(*units) : u" · natural"_s)),
                cardWith([&](CommonCard::Options &o) { o.type = CommonCardType::filled; }));
            grid->addItem(new GridItemWidget(card, span, units));
        }
        grid->setFixedWidth(720);
        return galleryPage({ galleryTitled(u"Grid: 4 columns, spacing 12"_s, grid) });
    }

    QWidget *buildEffectsPage()
    {
        // Starts in the second state, so the sample shows the child that lies on top.
        auto *slide = new AnimatedCrossSlide(galleryCardBody(u"First child"_s),
            galleryCardBody(u"Second child (on top)"_s), CrossSlideState::showSecond);
        slide->setFixedWidth(260);
        auto *fade = new FadeThroughBox;
        // The second argument is a key given apart from the widget, since a label alone does not
        // say whether its content counts as new.
        fade->setChild(new material::TextLabel(u"Status: connected"_s), u"connected"_s);
        fade->setFixedSize(220, 24);
        auto *edit = new QLineEdit(u"Disabled keeps its text"_s);
        // The mask starts switched on over a card that holds a filled line edit, so the disabled
        // look can be checked on real text.
        auto *mask = new DisabledMask(
            new CommonCard(edit, cardWith([&](CommonCard::Options &o) { o.padding = QMarginsF(12, 12, 12, 12); })),
            true);
        mask->setFixedWidth(260);
        // The wrapper puts the button above the page content; the fixed size gives the layout an
        // area to float it in.
        auto *floatLayout = new FloatLayout(galleryCardBody(u"Page content"_s),
            new FloatWrapper(new CommonFloatingActionButton(material::Icon::save, u"Save"_s, {})));
        floatLayout->setFixedSize(360, 160);
        auto *enter = new FadeScaleEnterBox(new CommonCard(galleryCardBody(u"Entered card"_s), {}));
        auto *dismissible
            = new ExternalDismissible(galleryCardBody(u"Row to dismiss"_s), ExternalDismissibleEffect::normal, false);
        return galleryPage({ galleryTitled(u"CommonExpandIcon: collapsed and expanded"_s,
                                 galleryRow({ new CommonExpandIcon(false), new CommonExpandIcon(true) })),
            galleryTitled(u"AnimatedCrossSlide and FadeThroughBox"_s, galleryRow({ slide, fade })),
            galleryTitled(u"DisabledMask"_s, mask), galleryTitled(u"FloatLayout with FloatWrapper"_s, floatLayout),
            galleryTitled(u"FadeScaleEnterBox and ExternalDismissible"_s, galleryRow({ enter, dismissible })) });
    }
}

WidgetsGallery::WidgetsGallery(QWidget *parent)
    : QWidget(parent)
    , m_pages(new QStackedWidget(this))
{
    setObjectName(u"widgetsGallery"_s);
    setWindowTitle(u"Widgets gallery"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new GalleryBackdrop;
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 8);
    // Must follow the order of pageNames, because the loop below pairs the two lists by index. A
    // title missing here would shift the labels after it and make the last index run past the end.
    QStringList titles { u"Scaffold"_s, u"Cards"_s, u"Texts and icons"_s, u"Small controls"_s, u"Grid"_s,
        u"Effects"_s };
    for (const SheetsGalleryPage &page : sheetsGalleryPages())
        titles.append(page.title);
    titles << u"Selectors"_s << u"Charts"_s;
    const QStringList names = pageNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *button = new material::Button(titles[i], material::ButtonVariant::text);
        button->setObjectName(names[i] + u"PageButton"_s);
        // The handler keeps a copy of the name, as the local list is gone when the button is
        // clicked.
        connect(button, &QAbstractButton::clicked, this, [this, name = names[i]] { showPage(name); });
        barRow->addWidget(button);
    }
    barRow->addStretch(1);
    auto *brightness = new material::IconButton(material::Icon::darkMode, material::IconButtonVariant::tonal);
    // The new brightness is derived from the theme's current state and not from a flag here, so
    // the button still toggles correctly after a change made elsewhere.
    connect(brightness, &QAbstractButton::clicked, this, [] {
        auto &theme = material::Theme::instance();
        theme.setBrightness(theme.isDark() ? material::Brightness::light : material::Brightness::dark);
    });
    // Added after the stretch, which places it at the right end of the bar.
    barRow->addWidget(brightness);
    column->addWidget(bar);
    // The stretch factor gives the pages all the height the bar does not need.
    column->addWidget(m_pages, 1);
    // The order of these calls sets the stack indexes that showPage relies on. All pages are built
    // here, so widgets on a page not yet visited can already be found by object name.
    m_pages->addWidget(buildScaffoldPage());
    m_pages->addWidget(buildCardsPage());
    m_pages->addWidget(buildTextsPage());
    m_pages->addWidget(buildControlsPage());
    m_pages->addWidget(buildGridPage());
    m_pages->addWidget(buildEffectsPage());
    // These pages sit between the effects and selectors pages, just as in the titles and in
    // pageNames.
    for (const SheetsGalleryPage &page : sheetsGalleryPages())
        m_pages->addWidget(page.build());
    m_pages->addWidget(buildSelectorsGalleryPage());
    m_pages->addWidget(buildChartsGalleryPage());
    resize(1100, 900);
}

// The position of a name is the index of its page in the stack: with the two sheets gallery pages,
// "lists" is 6, "overlays" 7, "selectors" 8 and "charts" 9.
QStringList WidgetsGallery::pageNames()
{
    QStringList names { u"scaffold"_s, u"cards"_s, u"texts"_s, u"controls"_s, u"grid"_s, u"effects"_s };
    for (const SheetsGalleryPage &page : sheetsGalleryPages())
        names.append(page.name);
    names << u"selectors"_s << u"charts"_s;
    return names;
}

void WidgetsGallery::showPage(const QString &name)
{
    const auto index = pageNames().indexOf(name);
    // indexOf gives -1 for an unknown name, and the current page then stays. The comparison is
    // case-sensitive, so "Grid" is not found while "grid" selects index 4.
    if (index >= 0)
        m_pages->setCurrentIndex(static_cast<int>(index));
}
