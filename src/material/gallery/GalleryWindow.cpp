/*
 * Builds a window with an app bar over a page stack and fills the first page with sample controls.
 * The section builders make widgets without a parent; section() puts them into a titled card, and
 * SectionColumns takes the cards over and deals them out anew when the width allows another number
 * of columns. The app bar and its menus write to the shared Theme, and the painted widgets look
 * their colours up there at paint time. Dialogs, sheets and further pages open from button clicks.
 * The page stack has to exist before the app bar, whose back button connects to it.
 */
#include "gallery/GalleryWindow.h"

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/CheckBox.h"
#include "controls/Chip.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ListTile.h"
#include "controls/ProgressIndicator.h"
#include "controls/RadioButton.h"
#include "controls/SegmentedButton.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "overlays/PopupMenu.h"
#include "overlays/SideSheet.h"
#include "theme/Theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        /// Fills itself with a colour role; the gallery's page backgrounds.
        class Backdrop final : public QWidget
        {
        public:
            Backdrop(ColorRole role, QWidget *parent = nullptr)
                : QWidget(parent)
                , m_role(role)
            {
            }

        protected:
            // Looks the colour up at paint time and keeps no copy, so a repaint after a theme
            // change already shows the new colour.
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.fillRect(rect(), Theme::instance().color(m_role));
            }

        private:
            // Names a member of ColorScheme and not a colour, so it stays right when the scheme
            // changes.
            ColorRole m_role;
        };

        /// A colour role shown as a labelled tile.
        class Swatch final : public QWidget
        {
        public:
            Swatch(const QString &name, ColorRole fill, ColorRole ink, QWidget *parent = nullptr)
                : QWidget(parent)
                , m_name(name)
                , m_fill(fill)
                , m_ink(ink)
            {
                setObjectName(u"gallerySwatch"_s);
                // The name is painted and not held by a child label, so assistive tools learn it
                // from here.
                setAccessibleName(name);
                // The width may grow with the grid cell, while the height stays at the 56 of
                // sizeHint().
                setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            }

            /// Wide enough for the longest word; longer names wrap.
            QSize minimumSizeHint() const override
            {
                // Has to be the font paintEvent() draws with, or the measured word would not match
                // the painted one.
                const QFontMetrics metrics(TypeScale::font(TextStyle::labelMedium));
                int word = 0;
                for (const QString &part : m_name.split(u' '))
                    word = std::max(word, metrics.horizontalAdvance(part));
                // The padding counts on both sides, with one pixel to spare, and 96 is the floor:
                // a longest word of 70 gives 70 + 20 + 1 = 91 and so 96, one of 90 gives 111. An
                // empty name also ends at 96.
                return { std::max(96, word + 2 * padding + 1), 56 };
            }

            // Prefers no more than the minimum; extra width comes from the Expanding policy set in
            // the constructor.
            QSize sizeHint() const override { return minimumSizeHint(); }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                const Theme &theme = Theme::instance();
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                // Without a pen the rounded tile gets no outline; the pen set after the fill is
                // for the text.
                p.setPen(Qt::NoPen);
                p.setBrush(theme.color(m_fill));
                p.drawRoundedRect(QRectF(rect()), 12, 12);
                p.setPen(theme.color(m_ink));
                p.setFont(TypeScale::font(TextStyle::labelMedium));
                // Leaves 56 - 16 = 40 pixels of height for the name. The side insets are the same
                // padding minimumSizeHint() adds, so the longest word fits on a line at the
                // minimum width.
                const QRectF text = QRectF(rect()).adjusted(padding, 8, -padding, -8);
                // A short name sits on the bottom edge of the tile, and a wrapped one grows
                // upwards from there.
                p.drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, m_name);
            }

        private:
            // Shared by minimumSizeHint() and paintEvent(); with two different values the longest
            // word could be wider than the space it is drawn in.
            static constexpr int padding = 10;

            QString m_name;
            ColorRole m_fill;
            ColorRole m_ink;
        };

        // Stacks title, subtitle and content in an outlined card. The card is returned without a
        // parent, so the caller has to place it in a widget or layout; the content must not be
        // placed elsewhere, as the card takes it over.
        QWidget *section(const QString &title, const QString &subtitle, QWidget *content)
        {
            auto *card = new Card(CardVariant::outlined);
            card->setCornerRadius(16);
            auto *layout = new QVBoxLayout(card);
            layout->setContentsMargins(20, 16, 20, 20);
            layout->setSpacing(4);
            auto *heading = new TextLabel(title, TextStyle::titleMedium, card);
            layout->addWidget(heading);
            auto *caption = new TextLabel(subtitle, TextStyle::bodySmall, card);
            caption->setColorRole(&ColorScheme::onSurfaceVariant);
            layout->addWidget(caption);
            layout->addSpacing(12);
            // From here on the card owns the content and deletes it with itself.
            content->setParent(card);
            layout->addWidget(content);
            // Takes up height the card gets beyond its need, so title and content stay together at
            // the top.
            layout->addStretch(1);
            return card;
        }

        /// The gallery's sections in up to three columns; fewer when the width
        /// does not fit three, with the sections spread so the columns stay even.
        class SectionColumns final : public QWidget
        {
        public:
            // Makes one column widget for each authored list and then fills them through
            // arrange(). Needs at least one list, because resizeEvent() clamps the number of
            // columns between 1 and the number of lists. The sections come in without a parent and
            // belong to the columns afterwards.
            SectionColumns(const QList<QList<QWidget *>> &columns, int spacing, QWidget *parent = nullptr)
                : QWidget(parent)
                , m_authored(columns)
                , m_spacing(spacing)
            {
                setObjectName(u"gallerySectionColumns"_s);
                auto *layout = new QHBoxLayout(this);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(spacing);
                for (int i = 0; i < columns.size(); ++i) {
                    auto *column = new QWidget(this);
                    auto *columnLayout = new QVBoxLayout(column);
                    columnLayout->setContentsMargins(0, 0, 0, 0);
                    columnLayout->setSpacing(spacing);
                    // Equal stretch gives the visible columns the same share of the width, and the
                    // top alignment lets each keep its own height instead of being pulled to that
                    // of the tallest.
                    layout->addWidget(column, 1, Qt::AlignTop);
                    m_columns.append(column);
                    for (QWidget *section : columns[i])
                        section->setParent(column);
                }
                // m_count is still 0, so this call is not taken for a repeat and does the first
                // filling, in the authored order.
                arrange(static_cast<int>(columns.size()));
            }

            int columnCount() const { return m_count; }

            /// One column is as narrow as the gallery gets.
            QSize minimumSizeHint() const override { return { columnWidth(), layout()->minimumSize().height() }; }

        protected:
            void resizeEvent(QResizeEvent *event) override
            {
                QWidget::resizeEvent(event);
                // n columns need n * width + (n - 1) * spacing, which is the same as n * (width +
                // spacing) - spacing; hence the spacing added on both sides of the division. With
                // sections 400 wide and a spacing of 20, a width of 1240 gives 1260 / 420 = 3
                // columns, and 1239 gives 2.
                const int fit = (width() + m_spacing) / (columnWidth() + m_spacing);
                // A width below one column still gives 1, and a very wide window gets no more
                // columns than were authored.
                arrange(std::clamp(fit, 1, static_cast<int>(m_authored.size())));
            }

        private:
            // Takes the widest minimum over all sections and not per column, since arrange() may
            // put a section into another column. It reads m_authored, so the result does not
            // depend on the present arrangement and resizeEvent() cannot swing between two counts
            // because of it.
            int columnWidth() const
            {
                int widest = 0;
                for (const auto &column : m_authored) {
                    for (const QWidget *section : column)
                        widest = std::max(widest, section->minimumSizeHint().width());
                }
                return widest;
            }

            // Decides which section goes into which column, then empties the column layouts and
            // fills them again. The count has to lie between 1 and the number of authored columns;
            // the column widgets beyond it are hidden and kept for later.
            void arrange(int count)
            {
                // Most resizes leave the count as it is. Returning here spares the rebuilding, and
                // also ends the round when the new layout itself causes another resize.
                if (count == m_count)
                    return;
                m_count = count;
                QList<QList<QWidget *>> target;
                // At full count the authored grouping is used as it stands, without a look at
                // heights, so widening the window again brings back exactly the first arrangement.
                if (count == m_authored.size()) {
                    target = m_authored;
                } else {
                    // Reading order across the authored columns, each into the shortest column.
                    target.resize(count);
                    // The height gathered so far in each target column, with the spacing after
                    // each section included.
                    QList<int> heights(count, 0);
                    qsizetype longest = 0;
                    for (const auto &column : m_authored)
                        longest = std::max(longest, column.size());
                    // Goes through the first section of each authored column, then the second
                    // ones, and so on. The page's columns thus read as buttons, icon buttons,
                    // progress, selection, chips, colours.
                    for (qsizetype row = 0; row < longest; ++row) {
                        for (const auto &column : m_authored) {
                            // Authored columns may differ in length; a shorter one has nothing to
                            // give in the later rows.
                            if (row >= column.size())
                                continue;
                            // min_element returns the first of equal heights, so a tie goes to the
                            // left. With two columns, a spacing of 20 and sections 200, 100 and
                            // 150 high, the first goes left (220), the second right (120) and the
                            // third right again (290); a fourth would go left.
                            const auto shortest = std::min_element(heights.begin(), heights.end()) - heights.begin();
                            target[shortest].append(column[row]);
                            // Uses the preferred height and not the present one, which may still
                            // be unset or belong to another column width.
                            heights[shortest] += column[row]->sizeHint().height() + m_spacing;
                        }
                    }
                }
                for (int i = 0; i < m_columns.size(); ++i) {
                    QWidget *column = m_columns[i];
                    auto *columnLayout = static_cast<QVBoxLayout *>(column->layout());
                    // takeAt() hands over the layout item alone, so deleting it leaves the section
                    // widget alive as a child of its column. The stretch added at the end of the
                    // last run goes too; otherwise stretches would pile up with each new
                    // arrangement.
                    while (QLayoutItem *item = columnLayout->takeAt(0))
                        delete item;
                    // A hidden widget takes no space in the row, so the remaining columns share
                    // the full width.
                    column->setVisible(i < count);
                    if (i >= count)
                        continue;
                    for (QWidget *section : target[i]) {
                        // Changing the parent also takes the section out of the layout of the
                        // column it came from, which may be one this loop has not reached yet.
                        if (section->parentWidget() != column)
                            section->setParent(column);
                        columnLayout->addWidget(section);
                        // setParent() hides a widget, so a section that changed column would stay
                        // invisible without this. It has a parent by now and so does not open as a
                        // window of its own.
                        section->show();
                    }
                    columnLayout->addStretch(1);
                }
                // Fewer columns are taller, so the minimum height has changed; the layout around
                // this widget has to ask for it again.
                updateGeometry();
            }

            // The sections as they were passed in, unchanged after construction; arrange() starts
            // from here and not from the last arrangement. These are plain pointers: the column
            // widgets own the sections, so a section must not be deleted on its own.
            QList<QList<QWidget *>> m_authored;
            // One widget per authored column, made once in the constructor. Those beyond m_count
            // are hidden and empty.
            QList<QWidget *> m_columns;
            int m_spacing;
            // The number of columns now in use; 0 until the constructor has arranged them for the
            // first time.
            int m_count = 0;
        };

        // A layout without margins, so a section's body lines up with its title.
        template <typename Layout> Layout *tightLayout(QWidget *parent, int spacing)
        {
            // Passing the parent installs the layout on it, so that widget must not have a layout
            // yet.
            auto *layout = new Layout(parent);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(spacing);
            return layout;
        }

        QHBoxLayout *row(QWidget *parent, int spacing = 8)
        {
            return tightLayout<QHBoxLayout>(parent, spacing);
        }

        // Puts the widgets side by side in a new box that has no parent yet and takes them over.
        // Nothing wraps: the widths add up to the minimum width of the row, and through
        // columnWidth() a long row can make the gallery's columns wider.
        QWidget *flowRow(const QList<QWidget *> &widgets, int spacing = 8)
        {
            auto *box = new QWidget;
            auto *layout = row(box, spacing);
            for (QWidget *w : widgets)
                layout->addWidget(w);
            // Takes the spare width, so the widgets stay together on the left.
            layout->addStretch(1);
            return box;
        }

        // A sheet's body: a large title over one tile per entry, each with a switch where asked.
        QWidget *tileSheetContent(const QString &title, const QMargins &margins, const QMargins &titleMargins,
            const QList<std::pair<QString, Icon>> &entries, bool withSwitches)
        {
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(margins);
            layout->setSpacing(0);
            auto *titleLabel = new TextLabel(title, TextStyle::titleLarge, content);
            titleLabel->setContentsMargins(titleMargins);
            layout->addWidget(titleLabel);
            // The tiles appear in the order of the entries, with no spacing between them. An empty
            // list leaves the title alone.
            for (const auto &[text, icon] : entries) {
                auto *tile = new ListTile(text);
                tile->setLeadingIcon(icon);
                if (withSwitches)
                    tile->setTrailingWidget(new Switch);
                layout->addWidget(tile);
            }
            return content;
        }
    }

    // Creates the page stack first, in the initialiser list, because buildAppBar() connects to it.
    // The bar and the stack fill the window without a gap, and the stretch of 1 gives the stack
    // the height the fixed bar leaves.
    GalleryWindow::GalleryWindow(QWidget *parent)
        : QWidget(parent)
        , m_stack(new PageStack(this))
    {
        setObjectName(u"galleryWindow"_s);
        setWindowTitle(u"Material gallery"_s);
        m_stack->setObjectName(u"galleryPageStack"_s);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(buildAppBar());
        layout->addWidget(m_stack, 1);
        // The first page has no page before it to move away from, so it is shown without a
        // transition.
        m_stack->push(buildComponentsPage(), PageTransition::none);
        // Less the page margins of 24 on both sides, this leaves 1312 pixels for the section
        // columns, or a little less where a scroll bar takes room.
        resize(1360, 1000);
    }

    // Returns the bar without a parent; the window's layout takes it over. The three button
    // members set here are used later: two as the anchors of their menus, the third to change its
    // glyph with the theme. It has to run before either menu is opened from its button.
    QWidget *GalleryWindow::buildAppBar()
    {
        auto *bar = new Backdrop(&ColorScheme::surfaceContainer);
        bar->setObjectName(u"galleryAppBar"_s);
        bar->setFixedHeight(64);
        auto *layout = row(bar, 4);
        // Replaces the zero margins that row() has just set.
        layout->setContentsMargins(8, 0, 12, 0);
        auto *back = new IconButton(Icon::arrowBack, IconButtonVariant::standard, bar);
        back->setObjectName(u"galleryBackButton"_s);
        back->setToolTip(u"Back"_s);
        // Stays off until the stack reports a page change and canPop() is true.
        back->setEnabled(false);
        connect(back, &QAbstractButton::clicked, this, [this] { m_stack->maybePop(); });
        // The button is the context object, so the connection ends with it and the lambda cannot
        // reach a deleted button.
        connect(m_stack, &PageStack::currentPageChanged, back, [this, back] { back->setEnabled(m_stack->canPop()); });
        layout->addWidget(back);
        layout->addSpacing(4);
        auto *title = new TextLabel(u"Material gallery"_s, TextStyle::titleLarge, bar);
        layout->addWidget(title);
        layout->addStretch(1);

        m_variantButton = new IconButton(Icon::tune, IconButtonVariant::standard, bar);
        m_variantButton->setObjectName(u"galleryVariantButton"_s);
        m_variantButton->setToolTip(u"Scheme variant"_s);
        connect(m_variantButton, &QAbstractButton::clicked, this, &GalleryWindow::openVariantMenu);
        layout->addWidget(m_variantButton);

        m_menuButton = new IconButton(Icon::palette, IconButtonVariant::standard, bar);
        m_menuButton->setObjectName(u"gallerySeedButton"_s);
        m_menuButton->setToolTip(u"Seed colour"_s);
        connect(m_menuButton, &QAbstractButton::clicked, this, &GalleryWindow::openMenu);
        layout->addWidget(m_menuButton);

        // The glyph shows the mode a click leads to and not the present one: a sun in the dark
        // theme, a moon in the light one.
        m_brightnessButton = new IconButton(
            Theme::instance().isDark() ? Icon::lightMode : Icon::darkMode, IconButtonVariant::tonal, bar);
        m_brightnessButton->setObjectName(u"galleryBrightnessButton"_s);
        m_brightnessButton->setToolTip(u"Light or dark"_s);
        connect(m_brightnessButton, &QAbstractButton::clicked, this, &GalleryWindow::toggleBrightness);
        // Follows the theme's signal and not the click, because brightness also changes in other
        // ways, such as "Reset theme" in the seed menu.
        connect(&Theme::instance(), &Theme::changed, m_brightnessButton,
            [this] { m_brightnessButton->setGlyph(Theme::instance().isDark() ? Icon::lightMode : Icon::darkMode); });
        layout->addWidget(m_brightnessButton);
        return bar;
    }

    // Builds the sections, hands them to SectionColumns and wraps the page in a scroll area, which
    // is returned without a parent and goes to the page stack.
    QWidget *GalleryWindow::buildComponentsPage()
    {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(u"galleryComponentsScrollArea"_s);
        // Makes the page follow the width of the viewport. SectionColumns relies on this: without
        // it the page would not be resized with the window and the number of columns would stay
        // the same.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *page = new Backdrop(&ColorScheme::surface);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(24, 24, 24, 24);
        // The grouping used when all three columns fit. With fewer, SectionColumns reads it row by
        // row, so the position inside a list also decides how early a section comes in a narrow
        // window.
        const QList<QList<QWidget *>> columns {
            { buttonsSection(), selectionSection(), textFieldsSection(), cardsSection() },
            { iconButtonsSection(), chipsSection(), segmentedSection(), listSection(), overlaysSection() },
            { progressSection(), colorsSection(), typographySection(), iconsSection() },
        };
        layout->addWidget(new SectionColumns(columns, 20, page));
        layout->addStretch(1);
        // The scroll area owns the page from here. The layout is already on the page, as
        // setWidget() expects.
        scroll->setWidget(page);
        return scroll;
    }

    QWidget *GalleryWindow::buttonsSection()
    {
        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 12);
        // The buttons are split over three rows because flowRow() does not wrap; one long row
        // would raise the minimum width of all columns.
        layout->addWidget(flowRow({ new Button(u"Filled"_s, ButtonVariant::filled),
            new Button(u"Tonal"_s, ButtonVariant::tonal), new Button(u"Outlined"_s, ButtonVariant::outlined) }));
        layout->addWidget(flowRow(
            { new Button(u"Elevated"_s, ButtonVariant::elevated), new Button(u"Text"_s, ButtonVariant::text) }));
        auto *send = new Button(u"Send"_s, ButtonVariant::filled);
        send->setLeadingIcon(Icon::send);
        auto *add = new Button(u"Add profile"_s, ButtonVariant::tonal);
        add->setLeadingIcon(Icon::add);
        auto *disabled = new Button(u"Disabled"_s, ButtonVariant::filled);
        disabled->setEnabled(false);
        layout->addWidget(flowRow({ send, add, disabled }));
        return section(u"Buttons"_s, u"Filled, tonal, outlined, elevated and text"_s, box);
    }

    QWidget *GalleryWindow::iconButtonsSection()
    {
        auto *standard = new IconButton(Icon::settings, IconButtonVariant::standard);
        auto *filled = new IconButton(Icon::add, IconButtonVariant::filled);
        auto *tonal = new IconButton(Icon::edit, IconButtonVariant::tonal);
        auto *outlined = new IconButton(Icon::share, IconButtonVariant::outlined);
        auto *toggle = new IconButton(Icon::starBorder, IconButtonVariant::standard);
        // A button that is not checkable ignores setChecked(), so this has to come first.
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setSelectedGlyph(Icon::star);
        auto *filledToggle = new IconButton(Icon::favorite, IconButtonVariant::filled);
        filledToggle->setCheckable(true);
        auto *disabled = new IconButton(Icon::delete_, IconButtonVariant::tonal);
        disabled->setEnabled(false);
        // Seven buttons share one row; at a spacing of 4 the six gaps between them take 24 pixels
        // instead of the 48 of the default.
        return section(u"Icon buttons"_s, u"Standard, filled, tonal, outlined and toggles"_s,
            flowRow({ standard, filled, tonal, outlined, toggle, filledToggle, disabled }, 4));
    }

    // Lays the controls out in a grid of two columns. The switches in row 0 and the radio buttons
    // in row 3 span both, while the four checkboxes fill rows 1 and 2 in pairs.
    QWidget *GalleryWindow::selectionSection()
    {
        auto *box = new QWidget;
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(4);

        auto *on = new Switch;
        on->setChecked(true);
        auto *off = new Switch;
        auto *plain = new Switch;
        plain->setShowIcons(false);
        plain->setChecked(true);
        auto *disabledSwitch = new Switch;
        disabledSwitch->setChecked(true);
        disabledSwitch->setEnabled(false);
        grid->addWidget(flowRow({ on, off, plain, disabledSwitch }), 0, 0, 1, 2);

        auto *checked = new CheckBox(u"Checked"_s);
        checked->setChecked(true);
        auto *unchecked = new CheckBox(u"Unchecked"_s);
        auto *partial = new CheckBox(u"Partial"_s);
        partial->setTristate(true);
        partial->setCheckState(Qt::PartiallyChecked);
        auto *error = new CheckBox(u"Error"_s);
        error->setError(true);
        grid->addWidget(checked, 1, 0);
        grid->addWidget(unchecked, 1, 1);
        grid->addWidget(partial, 2, 0);
        grid->addWidget(error, 2, 1);

        // The group lets one radio button be checked at a time. It is a child of the box, so it
        // lives as long as the buttons, which end up in the same box.
        auto *group = new QButtonGroup(box);
        const QStringList modes { u"Rule"_s, u"Global"_s, u"Direct"_s };
        // Held as QWidget pointers because flowRow() takes such a list.
        QList<QWidget *> radios;
        for (const QString &mode : modes) {
            auto *radio = new RadioButton(mode);
            group->addButton(radio);
            radios.append(radio);
        }
        // The cast holds because the loop above puts nothing but RadioButton objects into the
        // list, and first() needs the list not to be empty. Checking "Rule" gives the group a
        // selection from the start.
        static_cast<RadioButton *>(radios.first())->setChecked(true);
        grid->addWidget(flowRow(radios, 12), 3, 0, 1, 2);
        return section(u"Selection"_s, u"Switches, checkboxes and radio buttons"_s, box);
    }

    QWidget *GalleryWindow::chipsSection()
    {
        auto *assist = new Chip(u"Add rule"_s, ChipVariant::assist);
        assist->setLeadingIcon(Icon::add);
        auto *filterOn = new Chip(u"Latency"_s, ChipVariant::filter);
        filterOn->setChecked(true);
        auto *filterOff = new Chip(u"Name"_s, ChipVariant::filter);
        auto *input = new Chip(u"google.com"_s, ChipVariant::input);
        // The chip is hidden and not deleted: it stays in its row's layout without taking space,
        // and the chips after it move up. Nothing in the gallery shows it again.
        connect(input, &Chip::removeRequested, input, &QWidget::hide);
        auto *suggestion = new Chip(u"Smart"_s, ChipVariant::suggestion);
        auto *elevated = new Chip(u"Elevated"_s, ChipVariant::assist);
        elevated->setElevated(true);
        elevated->setLeadingIcon(Icon::bolt);

        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 8);
        layout->addWidget(flowRow({ assist, filterOn, filterOff }));
        layout->addWidget(flowRow({ input, suggestion, elevated }));
        return section(u"Chips"_s, u"Assist, filter, input and suggestion"_s, box);
    }

    QWidget *GalleryWindow::segmentedSection()
    {
        auto *single = new SegmentedButton;
        single->addSegment(u"Rule"_s);
        single->addSegment(u"Global"_s);
        single->addSegment(u"Direct"_s);
        auto *multi = new SegmentedButton;
        multi->setMultiSelect(true);
        multi->addSegment(u"TCP"_s, Icon::cable);
        multi->addSegment(u"UDP"_s, Icon::swapVert);
        multi->addSegment(u"ICMP"_s, Icon::networkPing);
        // Segments are addressed by the order they were added in, so 0 is TCP and 1 is UDP; they
        // have to exist before they are selected. Two can be on together because multiple
        // selection was turned on above.
        multi->setSelected(0, true);
        multi->setSelected(1, true);

        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 12);
        layout->addWidget(single);
        layout->addWidget(multi);
        return section(u"Segmented buttons"_s, u"Single and multiple selection"_s, box);
    }

    QWidget *GalleryWindow::textFieldsSection()
    {
        auto *name = new TextField(u"Profile name"_s, TextFieldVariant::outlined);
        name->setObjectName(u"galleryNameTextField"_s);
        name->setText(u"Home"_s);
        name->setSupportingText(u"Shown in the profile list"_s);
        auto *url = new TextField(u"Subscription URL"_s, TextFieldVariant::filled);
        url->setLeadingIcon(Icon::link);
        url->setPlaceholderText(u"https://"_s);
        auto *port = new TextField(u"Mixed port"_s, TextFieldVariant::outlined);
        port->setText(u"99999"_s);
        // The error is set by hand to show that state: 99999 lies above 65535, but no check of the
        // text runs here, and editing the field does not clear the message through this code.
        port->setErrorText(u"Use a port between 1024 and 65535"_s);
        auto *password = new TextField(u"Password"_s, TextFieldVariant::outlined);
        password->setLeadingIcon(Icon::lockOutline);
        password->setPasswordMode(true);
        password->setText(u"secret"_s);

        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 12);
        for (QWidget *w : { static_cast<QWidget *>(name), static_cast<QWidget *>(url), static_cast<QWidget *>(port),
                 static_cast<QWidget *>(password) })
            layout->addWidget(w);
        return section(u"Text fields"_s, u"Outlined and filled, with icons and errors"_s, box);
    }

    QWidget *GalleryWindow::listSection()
    {
        auto *card = new Card(CardVariant::filled);
        card->setCornerRadius(16);
        auto *layout = new QVBoxLayout(card);
        // No margins at the sides, so the tiles reach from edge to edge of the card; the 8 pixels
        // above and below keep them off its rounded corners.
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);

        auto *tun = new ListTile(u"TUN mode"_s, u"Route all traffic through the core"_s);
        tun->setLeadingIcon(Icon::vpnLock);
        auto *tunSwitch = new Switch;
        tunSwitch->setChecked(true);
        tun->setTrailingWidget(tunSwitch);
        // A click on the tile flips its switch, so the whole row acts as the control. The other
        // tiles in this list have no such connection.
        connect(tun, &QAbstractButton::clicked, tunSwitch, &QAbstractButton::toggle);
        auto *proxy = new ListTile(u"System proxy"_s);
        proxy->setLeadingIcon(Icon::shuffle);
        proxy->setTrailingWidget(new Switch);
        auto *profiles = new ListTile(u"Profiles"_s, u"3 profiles, updated 5 minutes ago"_s);
        profiles->setLeadingIcon(Icon::folder);
        profiles->setTrailingIcon(Icon::chevronRight);
        profiles->setSelected(true);
        auto *logs = new ListTile(u"Logs"_s, u"Everything the core reported since it started, newest at the bottom"_s);
        // The supporting text of this tile is long, so it is given two lines.
        logs->setSupportingLines(2);
        logs->setLeadingIcon(Icon::adb);
        logs->setTrailingText(u"1000"_s);
        for (ListTile *tile : { tun, proxy, profiles, logs })
            layout->addWidget(tile);
        return section(u"Lists"_s, u"List tiles inside a filled card"_s, card);
    }

    // Shows both kinds of indicator with a set value and in the indeterminate state, where no
    // value is given. The small circle gets a stroke width of its own along with its diameter.
    QWidget *GalleryWindow::progressSection()
    {
        auto *linear = new LinearProgressIndicator;
        linear->setValue(0.62);
        auto *busy = new LinearProgressIndicator;
        busy->setIndeterminate(true);
        auto *circular = new CircularProgressIndicator;
        circular->setValue(0.7);
        auto *spinner = new CircularProgressIndicator;
        spinner->setIndeterminate(true);
        auto *small = new CircularProgressIndicator;
        small->setDiameter(24);
        small->setStrokeWidth(3);
        small->setIndeterminate(true);

        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 16);
        layout->addWidget(linear);
        layout->addWidget(busy);
        layout->addWidget(flowRow({ circular, spinner, small }, 24));
        return section(u"Progress"_s, u"Linear and circular, determinate and not"_s, box);
    }

    QWidget *GalleryWindow::cardsSection()
    {
        // Builds one clickable card. Its labels and glyph are children of the card, and the card
        // itself has no parent until the row below takes it over.
        const auto makeCard = [](CardVariant variant, const QString &title, Icon icon) {
            auto *card = new Card(variant);
            card->setClickable(true);
            card->setMinimumHeight(112);
            auto *layout = new QVBoxLayout(card);
            layout->setContentsMargins(16, 16, 16, 16);
            layout->setSpacing(6);
            auto *glyph = new IconView(icon, 24, card);
            glyph->setColorRole(&ColorScheme::primary);
            layout->addWidget(glyph);
            // The stretch between them pushes the glyph to the top and the two labels to the
            // bottom of the card, which is at least 112 pixels high.
            layout->addStretch(1);
            layout->addWidget(new TextLabel(title, TextStyle::titleSmall, card));
            auto *body = new TextLabel(u"Tap for details"_s, TextStyle::bodySmall, card);
            body->setColorRole(&ColorScheme::onSurfaceVariant);
            layout->addWidget(body);
            return card;
        };
        auto *elevated = makeCard(CardVariant::elevated, u"Elevated"_s, Icon::speed);
        auto *filled = makeCard(CardVariant::filled, u"Filled"_s, Icon::dataUsage);
        auto *outlined = makeCard(CardVariant::outlined, u"Outlined"_s, Icon::route);
        // The three cards lead to the same page; which of them was clicked is not passed on.
        for (Card *card : { elevated, filled, outlined })
            connect(card, &Card::clicked, this, &GalleryWindow::openDetailsPage);
        auto *box = new QWidget;
        auto *layout = row(box, 12);
        // The same stretch for each card divides the row evenly, whatever the lengths of their
        // titles.
        layout->addWidget(elevated, 1);
        layout->addWidget(filled, 1);
        layout->addWidget(outlined, 1);
        return section(u"Cards"_s, u"Elevated, filled and outlined"_s, box);
    }

    // The buttons only trigger the window's own methods, which build a new overlay or page at each
    // click, so no overlay is kept here between uses.
    QWidget *GalleryWindow::overlaysSection()
    {
        auto *dialog = new Button(u"Dialog"_s, ButtonVariant::tonal);
        dialog->setObjectName(u"galleryDialogButton"_s);
        connect(dialog, &QAbstractButton::clicked, this, &GalleryWindow::openDialog);
        auto *side = new Button(u"Side sheet"_s, ButtonVariant::tonal);
        connect(side, &QAbstractButton::clicked, this, &GalleryWindow::openSideSheet);
        auto *bottom = new Button(u"Bottom sheet"_s, ButtonVariant::tonal);
        connect(bottom, &QAbstractButton::clicked, this, &GalleryWindow::openBottomSheet);
        auto *notify = new Button(u"Notify"_s, ButtonVariant::outlined);
        notify->setLeadingIcon(Icon::notifications);
        connect(notify, &QAbstractButton::clicked, this, &GalleryWindow::notify);
        auto *page = new Button(u"Open page"_s, ButtonVariant::text);
        page->setLeadingIcon(Icon::openInNew);
        connect(page, &QAbstractButton::clicked, this, &GalleryWindow::openDetailsPage);

        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 8);
        layout->addWidget(flowRow({ dialog, side, bottom }));
        layout->addWidget(flowRow({ notify, page }));
        return section(u"Overlays and navigation"_s, u"Dialog, sheets, menu, notifier, page stack"_s, box);
    }

    QWidget *GalleryWindow::typographySection()
    {
        auto *box = new QWidget;
        auto *layout = tightLayout<QVBoxLayout>(box, 2);
        const QList<std::pair<TextStyle, QString>> samples {
            { TextStyle::headlineMedium, u"Headline medium"_s },
            { TextStyle::titleLarge, u"Title large"_s },
            { TextStyle::titleMedium, u"Title medium"_s },
            { TextStyle::bodyLarge, u"Body large · 中文 · 日本語"_s },
            { TextStyle::bodyMedium, u"Body medium · Русский"_s },
            { TextStyle::labelLarge, u"Label large"_s },
            { TextStyle::labelSmall, u"LABEL SMALL"_s },
        };
        for (const auto &[style, text] : samples)
            layout->addWidget(new TextLabel(text, style));
        // Kept out of the list above because it needs the monospace families and a colour role on
        // top of its style.
        auto *mono = new TextLabel(u"mixed-port: 7890"_s, TextStyle::bodyMedium);
        mono->setMonospace(true);
        mono->setColorRole(&ColorScheme::tertiary);
        layout->addWidget(mono);
        return section(u"Typography"_s, u"The type scale, CJK and monospace"_s, box);
    }

    QWidget *GalleryWindow::colorsSection()
    {
        auto *box = new QWidget;
        auto *grid = tightLayout<QGridLayout>(box, 8);
        // Each entry is a name, the role that fills the tile and the role the name is written in.
        // The two have to be a pair made for each other, or the text may be hard to read in some
        // schemes.
        const QList<std::tuple<QString, ColorRole, ColorRole>> roles {
            { u"Primary"_s, &ColorScheme::primary, &ColorScheme::onPrimary },
            { u"Secondary"_s, &ColorScheme::secondary, &ColorScheme::onSecondary },
            { u"Tertiary"_s, &ColorScheme::tertiary, &ColorScheme::onTertiary },
            { u"Primary container"_s, &ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer },
            { u"Secondary container"_s, &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer },
            { u"Tertiary container"_s, &ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer },
            { u"Error"_s, &ColorScheme::error, &ColorScheme::onError },
            { u"Surface high"_s, &ColorScheme::surfaceContainerHigh, &ColorScheme::onSurface },
            { u"Inverse"_s, &ColorScheme::inverseSurface, &ColorScheme::inverseOnSurface },
        };
        for (int i = 0; i < roles.size(); ++i) {
            const auto &[name, fill, ink] = roles[i];
            // Three tiles to a row: index 7 goes to row 2, column 1, so the nine roles fill a
            // square of three by three.
            grid->addWidget(new Swatch(name, fill, ink), i / 3, i % 3);
        }
        return section(u"Colour roles"_s, u"Generated from the seed colour"_s, box);
    }

    QWidget *GalleryWindow::iconsSection()
    {
        auto *box = new QWidget;
        auto *grid = tightLayout<QGridLayout>(box, 14);
        const QList<Icon> icons { Icon::home, Icon::spaceDashboard, Icon::article, Icon::folder, Icon::ballot,
            Icon::storage, Icon::adb, Icon::construction, Icon::route, Icon::speed, Icon::vpnLock, Icon::shield,
            Icon::language, Icon::wifi, Icon::dns, Icon::supportAgent, Icon::storefront, Icon::campaign,
            Icon::cloudSync, Icon::qrCode };
        for (int i = 0; i < icons.size(); ++i) {
            auto *view = new IconView(icons[i], 24);
            view->setToolTip(Icons::name(icons[i]));
            // Ten icons to a row: index 13 goes to row 1, column 3, and the twenty icons fill two
            // rows.
            grid->addWidget(view, i / 10, i % 10);
        }
        return section(u"Icons"_s, u"Glyphs of the Material Icons font"_s, box);
    }

    // Changes the theme and nothing else; the glyph of the brightness button follows through the
    // connection made in buildAppBar().
    void GalleryWindow::toggleBrightness()
    {
        Theme &theme = Theme::instance();
        theme.setBrightness(theme.isDark() ? Brightness::light : Brightness::dark);
    }

    void GalleryWindow::openDialog()
    {
        auto *dialog = new Dialog;
        dialog->setIcon(Icon::delete_);
        dialog->setTitle(u"Delete profile?"_s);
        dialog->setText(
            u"The profile \"Home\" and its overrides will be removed from this device. This cannot be undone."_s);
        dialog->addAction(u"Cancel"_s, false);
        dialog->addAction(u"Delete"_s, true);
        // Registered before open(), so the handler is in place when the dialog closes. The window
        // is passed along as the handler's owner, since the lambda uses it.
        dialog->onClosed(this, [this](const QVariant &result) {
            // An invalid QVariant converts to false, so closing without a result counts the same
            // as "Cancel" and shows nothing.
            if (result.toBool())
                Notifier::of(this)->show(u"Profile deleted"_s);
        });
        dialog->open(this);
    }

    void GalleryWindow::openSideSheet()
    {
        QWidget *content = tileSheetContent(u"Quick settings"_s, { 0, 16, 0, 16 }, { 24, 8, 24, 16 },
            { { u"TUN mode"_s, Icon::vpnLock }, { u"System proxy"_s, Icon::shuffle }, { u"Allow LAN"_s, Icon::lan },
                { u"IPv6"_s, Icon::public_ } },
            true);
        // The cast relies on tileSheetContent() using a QVBoxLayout; a change of layout there has
        // to be made here too. The stretch keeps the tiles at the top when the sheet is higher
        // than its content.
        static_cast<QVBoxLayout *>(content->layout())->addStretch(1);
        content->setMinimumWidth(320);
        auto *sheet = new SideSheet;
        sheet->setContent(content);
        sheet->open(this);
    }

    // Uses the same body as the side sheet, but without switches and without a stretch at the end,
    // so the content asks for no more height than its tiles and margins need.
    void GalleryWindow::openBottomSheet()
    {
        QWidget *content = tileSheetContent(u"Share profile"_s, { 0, 0, 0, 24 }, { 24, 0, 24, 12 },
            { { u"Copy link"_s, Icon::link }, { u"Show QR code"_s, Icon::qrCode },
                { u"Export file"_s, Icon::fileUpload } },
            false);
        auto *sheet = new BottomSheet;
        sheet->setContent(content);
        sheet->open(this);
    }

    // Builds the menu anew at each opening, so the mark on the current seed is worked out from the
    // settings of that moment.
    void GalleryWindow::openMenu()
    {
        auto *menu = new PopupMenu;
        menu->setObjectName(u"gallerySeedMenu"_s);
        // The colours are written as 0xAARRGGBB, with FF for full opacity.
        const QList<std::pair<QString, QRgb>> seeds { { u"Violet"_s, defaultSeed }, { u"Teal"_s, 0xFF00897B },
            { u"Amber"_s, 0xFFFFB300 }, { u"Rose"_s, 0xFFE91E63 } };
        const QRgb current = Theme::instance().settings().seed;
        for (const auto &[name, seed] : seeds) {
            // The seed is captured by value, because the action runs after this method has
            // returned and the list is gone. The last field compares it with the current seed;
            // when that is none of the four, no entry is marked.
            menu->addItem(MenuItem {
                name, Icon::colorLens, [seed] { Theme::instance().setSeed(seed); }, true, false, seed == current });
        }
        menu->addSeparator();
        // Replaces the settings as a whole by default ones, so variant and brightness are reset
        // along with the seed.
        menu->addItem(MenuItem {
            u"Reset theme"_s, Icon::restartAlt, [] { Theme::instance().setSettings({}); }, true, true, false });
        openAnchored(menu, m_menuButton);
    }

    // Works like openMenu(): the list is made anew, the current variant is marked through the last
    // field, and the action captures its value. These entries carry no icon.
    void GalleryWindow::openVariantMenu()
    {
        auto *menu = new PopupMenu;
        menu->setObjectName(u"galleryVariantMenu"_s);
        const QList<std::pair<QString, SchemeVariant>> variants {
            { u"Tonal spot"_s, SchemeVariant::tonalSpot },
            { u"Neutral"_s, SchemeVariant::neutral },
            { u"Vibrant"_s, SchemeVariant::vibrant },
            { u"Expressive"_s, SchemeVariant::expressive },
            { u"Fidelity"_s, SchemeVariant::fidelity },
            { u"Content"_s, SchemeVariant::content },
            { u"Rainbow"_s, SchemeVariant::rainbow },
            { u"Fruit salad"_s, SchemeVariant::fruitSalad },
            { u"Monochrome"_s, SchemeVariant::monochrome },
        };
        const SchemeVariant current = Theme::instance().settings().variant;
        for (const auto &[name, variant] : variants) {
            menu->addItem(MenuItem { name, std::nullopt, [variant] { Theme::instance().setVariant(variant); }, true,
                false, variant == current });
        }
        openAnchored(menu, m_variantButton);
    }

    // Opens the menu at its button, or without an anchor when there is none to use. Both menus
    // come through here, so they are placed alike.
    void GalleryWindow::openAnchored(PopupMenu *menu, QWidget *anchor)
    {
        // The test for null comes first, as isVisible() must not be called without a widget. It is
        // also false when a parent of the button is hidden.
        if (anchor && anchor->isVisible()) {
            menu->setAnchorWidget(anchor, Qt::BottomRightCorner, Qt::TopRightCorner, QPoint(0, 4));
            menu->open(this);
        } else {
            menu->popup(this);
        }
    }

    void GalleryWindow::notify()
    {
        // Counts up before the text is made, so the number shown includes this notification and
        // successive ones can be told apart.
        ++m_notifications;
        Notifier::of(this)->show(
            Notification { u"Profile updated (%1)"_s.arg(m_notifications), u"Undo"_s, {}, std::nullopt });
    }

    // Makes a new page at each call, so opening it again puts another one on the stack instead of
    // reusing the last. The page has no parent until it is pushed.
    void GalleryWindow::openDetailsPage()
    {
        auto *page = new Backdrop(&ColorScheme::surface);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(48, 40, 48, 40);
        layout->setSpacing(16);
        layout->addWidget(new TextLabel(u"Details"_s, TextStyle::headlineMedium, page));
        auto *text
            = new TextLabel(u"A page pushed on the page stack. Press the back button, Alt+Left or the mouse's back "
                            u"button to return; the page's result goes to whoever pushed it."_s,
                TextStyle::bodyLarge, page);
        // Without wrapping, the long sentence would stay on one line and force a very wide page.
        text->setWordWrap(true);
        text->setColorRole(&ColorScheme::onSurfaceVariant);
        layout->addWidget(text);
        auto *done = new Button(u"Done"_s, ButtonVariant::filled, page);
        // Closes the page with the value "done", which reaches the callback given to push() below.
        connect(done, &QAbstractButton::clicked, this, [this] { m_stack->pop(u"done"_s); });
        layout->addWidget(done, 0, Qt::AlignLeft);
        layout->addStretch(1);
        m_stack->push(page, this, [this](const QVariant &result) {
            // Reports only a page that was closed with a value: the "Done" button leads to the
            // text Page closed with "done", while an invalid result is passed over in silence.
            if (result.isValid())
                Notifier::of(this)->show(u"Page closed with \"%1\""_s.arg(result.toString()));
        });
    }
}
