/*
 * Supplies two gallery pages, one of list rows and one of overlays, and opens sample overlays by
 * name. The pages are handed out as name, title and build function, so no widget exists until a
 * build function is called. Rows that open an editor go through one of two fixed presenters, which
 * makes desktop and mobile behaviour visible side by side whatever the window size. The buttons of
 * the overlays page call the same open function that other code can call, and the results of the
 * overlays are dropped.
 */
#include "gallery/SheetsGallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QCoroCore>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "gallery/GalleryLayout.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonPopup.h"
#include "widgets/InputDialogs.h"
#include "widgets/InputEditorPages.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{

    // Stacks the widgets without gaps, so that rows of one section touch, and fixes the width
    // because the page sets its columns side by side.
    QWidget *sheetsColumn(const QList<QWidget *> &widgets, int width)
    {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (QWidget *w : widgets)
            column->addWidget(w);
        box->setFixedWidth(width);
        return box;
    }

    QWidget *sheetsPage(const QList<QWidget *> &columns)
    {
        return galleryScrollPage(columns, QBoxLayout::LeftToRight, 32, Qt::AlignTop);
    }

    // The predicate is constant, so this presenter does not react to the window. Rows are given
    // its address, and as a function-local static it is created on first use and then stays at
    // that address until the program ends.
    const AdaptivePresenter &galleryDesktopPresenter()
    {
        static const AdaptivePresenter presenter([] { return false; });
        return presenter;
    }

    // The counterpart whose predicate is constantly true. The same rule on its address applies.
    const AdaptivePresenter &galleryMobilePresenter()
    {
        static const AdaptivePresenter presenter([] { return true; });
        return presenter;
    }

    // Builds one row for each kind of delegate plus a plain one. The presenter matters to the
    // "Bypass domains" row alone; the other rows are the same for either value.
    QWidget *settingsRows(const AdaptivePresenter *presenter)
    {
        QList<QWidget *> rows;
        ListItem::Props plain;
        plain.title = ListItem::titleText(u"Plain row"_s);
        plain.subtitle = ListItem::subtitleText(u"A subtitle under the title"_s);
        plain.leading = new material::IconButton(material::Icon::infoOutline);
        rows.append(new ListItem(plain));

        auto open = std::make_shared<OpenDelegate>();
        // A factory and not a finished page: each call makes a new editor with the three starting
        // entries.
        open->widget = [] {
            return new ListInputPage(u"Bypass domains"_s, { u"localhost"_s, u"*.lan"_s, u"10.0.0.0/8"_s });
        };
        ListItem::Props openProps;
        openProps.title = ListItem::titleText(u"Bypass domains"_s);
        openProps.subtitle = ListItem::subtitleText(u"Open delegate: an editor page"_s);
        openProps.trailing = new material::IconButton(material::Icon::chevronRight);
        rows.append(new ListItem(openProps, open, { presenter }));

        auto options = std::make_shared<OptionsDelegate>();
        options->title = u"Log level"_s;
        options->options = { u"debug"_s, u"info"_s, u"warning"_s, u"error"_s, u"silent"_s };
        // The subtitle below is a separate literal, so a change of this value has to be made there
        // too.
        options->value = u"info"_s;
        // Options travel as QVariant, and this supplies the text shown for each one.
        options->textBuilder = [](const QVariant &v) { return v.toString(); };
        options->onChanged = [](const std::optional<QVariant> &) {};
        ListItem::Props optionsProps;
        optionsProps.title = ListItem::titleText(u"Log level"_s);
        optionsProps.subtitle = ListItem::subtitleText(u"info"_s);
        rows.append(new ListItem(optionsProps, options));

        auto input = std::make_shared<InputDelegate>();
        input->title = u"Mixed port"_s;
        input->value = u"7890"_s;
        // Equal to the current value, so this row starts in its reset state. The input dialog
        // sample further down starts with a different value instead.
        input->resetValue = u"7890"_s;
        input->onChanged = [](const std::optional<QString> &) {};
        ListItem::Props inputProps;
        inputProps.title = ListItem::titleText(u"Mixed port"_s);
        inputProps.subtitle = ListItem::subtitleText(u"7890"_s);
        rows.append(new ListItem(inputProps, input));

        auto toggle = std::make_shared<SwitchDelegate>();
        toggle->value = true;
        ListItem::Props switchProps;
        switchProps.title = ListItem::titleText(u"Allow LAN"_s);
        // The right padding is half the left one, which moves the switch closer to the edge than
        // the 16 px used on the other side.
        switchProps.padding = QMargins(16, 0, 8, 0);
        rows.append(new ListItem(switchProps, toggle));
        return sheetsColumn(generateSection(rows, u"Settings"_s, true, true), 380);
    }

    // Shows the decorated rows as a group of three and as a group of one, so the rounding of
    // first, middle, last and lone rows can be seen together.
    QWidget *decoratedRows()
    {
        QList<QWidget *> rows;
        const QStringList names { u"GEOIP,CN,DIRECT"_s, u"DOMAIN-SUFFIX,example.com,Proxy"_s, u"MATCH,Proxy"_s };
        for (qsizetype i = 0; i < names.size(); ++i) {
            SelectedDecorationListItem::Props props;
            props.title = ListItem::titleText(names[i]);
            // The middle row of the three is the selected one, so it has an unselected neighbour
            // on both sides.
            props.isSelected = i == 1;
            props.isEditing = true;
            props.onSelected = [] {};
            props.onPressed = [] {};
            rows.append(new SelectedDecorationListItem(props));
        }
        DecorationListItem::Props error;
        error.title = ListItem::titleText(u"IP-CIDR,bad"_s);
        error.subtitle = ListItem::subtitleText(u"In error: no divider"_s);
        error.isError = true;
        auto *single = new DecorationListItem(error);
        auto *selected = new CommonSelectedListItem(
            true, ListItem::titleText(u"Common selected item"_s), [] {}, [] {});
        auto *header = new ListHeader(u"Header with actions"_s, u"and a subtitle"_s,
            { new material::IconButton(material::Icon::add), new material::IconButton(material::Icon::moreVert) });
        // Here each section is one finished widget, while generateSection above returns a list of
        // rows that the column stacks itself.
        return sheetsColumn({ generateSectionV3(rows, u"Rounded group"_s), generateSectionV3({ single }, u"Single"_s),
                                header, selected },
            380);
    }

    // Puts the settings rows at the root of their own page stack, a frame with the size of a phone
    // screen. The flag picks the presenter for the rows and does not change the frame. The 380 px
    // width equals that of the rows, so they fill it from edge to edge.
    QWidget *phoneFrame(bool mobile)
    {
        auto *stack = new material::PageStack;
        auto *home = new GalleryBackdrop;
        auto *column = new QVBoxLayout(home);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(0);
        column->addWidget(settingsRows(mobile ? &galleryMobilePresenter() : &galleryDesktopPresenter()));
        column->addStretch(1);
        // The first page is there from the start, so it is pushed without an animation.
        stack->push(home, material::PageTransition::none);
        stack->setFixedSize(380, 520);
        return stack;
    }

    QWidget *buildListsPage()
    {
        return sheetsPage({ galleryTitled(u"ListItem and its delegates (tap them)"_s, phoneFrame(false)),
            galleryTitled(u"Decorated rows, header, selected item"_s, decoratedRows()) });
    }

    QWidget *buildOverlaysPage()
    {
        auto *buttons = new QWidget;
        buttons->setObjectName(u"sheetsGalleryButtons"_s);
        auto *column = new QVBoxLayout(buttons);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // The first string of each pair is the key that openSheetsGalleryOverlay compares, so the
        // two lists must stay in step; a button with an unknown key would do nothing. It also
        // forms the object name, for example "sideSheetGalleryButton".
        const QList<std::pair<QString, QString>> entries { { u"sideSheet"_s, u"Side sheet (desktop)"_s },
            { u"bottomSheet"_s, u"Bottom sheet (mobile)"_s }, { u"dialog"_s, u"Common dialog"_s },
            { u"options"_s, u"Options dialog"_s }, { u"input"_s, u"Input dialog"_s }, { u"popup"_s, u"Popup menu"_s } };
        for (const auto &[name, label] : entries) {
            auto *button = new material::Button(label, material::ButtonVariant::tonal);
            button->setObjectName(name + u"GalleryButton"_s);
            // The key is copied into the lambda because `entries` is gone by the time of a click.
            // The window is looked up at the click too, since the button has no place in the
            // gallery window yet while this page is being built.
            QObject::connect(button, &QAbstractButton::clicked, button,
                [button, what = name] { openSheetsGalleryOverlay(button->window(), what); });
            column->addWidget(button);
        }
        // The box takes two factories: one builds the target and receives the function that opens
        // the popup, the other builds the menu. The target keeps a copy of `open` for its click
        // handler.
        auto *popupBox = new CommonPopupBox(
            [](CommonPopupBox::Open open) {
                auto *target = new material::IconButton(material::Icon::moreVert, material::IconButtonVariant::tonal);
                target->setObjectName(u"galleryPopupTarget"_s);
                QObject::connect(target, &QAbstractButton::clicked, target, [open] { open({}); });
                return target;
            },
            [] {
                // The entries cover the combinations: an action, a parent with sub-entries and no
                // action of its own, and one with neither, labelled "Disabled".
                return new CommonPopupMenu({ PopupMenuItemData {
                                                 u"Edit"_s, Callback<void()>([] {}), 0xe3c9, false, {} },
                    PopupMenuItemData { u"Sort"_s, {}, 0xe5d2, false,
                        { PopupMenuItemData { u"By name"_s, Callback<void()>([] {}), std::nullopt, false, {} },
                            PopupMenuItemData { u"By delay"_s, Callback<void()>([] {}), std::nullopt, false, {} } } },
                    PopupMenuItemData { u"Disabled"_s, {}, std::nullopt, false, {} },
                    PopupMenuItemData { u"Delete"_s, Callback<void()>([] {}), 0xe1b9, true, {} } });
            });
        // openSheetsGalleryOverlay finds the box by this name, so both places must be changed
        // together.
        popupBox->setObjectName(u"galleryPopupBox"_s);
        // The alignment keeps the box at its own width; without it the column would stretch it to
        // the full 260 px.
        column->addWidget(popupBox, 0, Qt::AlignLeft);
        column->addStretch(1);
        buttons->setFixedWidth(260);
        return sheetsPage({ galleryTitled(u"Overlays"_s, buttons),
            galleryTitled(u"Mobile view: rows grow into their page"_s, phoneFrame(true)) });
    }

    // Builds a new body on each call, with one switch row and one plain row, and wraps it in the
    // scaffold that carries the title.
    QWidget *sheetContent(const QString &title)
    {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto toggle = std::make_shared<SwitchDelegate>();
        toggle->value = true;
        ListItem::Props props;
        props.title = ListItem::titleText(u"System proxy"_s);
        props.padding = QMargins(16, 0, 8, 0);
        column->addWidget(new ListItem(props, toggle));
        ListItem::Props plain;
        plain.title = ListItem::titleText(u"Outbound mode"_s);
        plain.subtitle = ListItem::subtitleText(u"Rule"_s);
        column->addWidget(new ListItem(plain));
        column->addStretch(1);
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        return new AdaptiveSheetScaffold(body, options);
    }
}

// The order counts: WidgetsGallery walks this list separately for its titles, names and pages and
// matches them by position.
QList<SheetsGalleryPage> sheetsGalleryPages()
{
    return { { u"lists"_s, u"Lists"_s, buildListsPage }, { u"overlays"_s, u"Overlays"_s, buildOverlaysPage } };
}

// Starts the overlay and returns without waiting for it to be closed. A name that matches no
// branch does nothing. `gallery` is also the context of each connection, so no result is delivered
// after it has been destroyed.
void openSheetsGalleryOverlay(QWidget *gallery, const QString &what)
{
    QWidget *context = gallery;
    if (what == u"sideSheet") {
        // The sheet's content is passed as a factory, which leaves it to the presenter when to
        // create it. The two sheet branches differ in the presenter alone.
        QCoro::connect(
            galleryDesktopPresenter().showSheet(context, [](QWidget *) { return sheetContent(u"Quick settings"_s); }),
            gallery, [](const QVariant &) {});
    } else if (what == u"bottomSheet") {
        QCoro::connect(
            galleryMobilePresenter().showSheet(context, [](QWidget *) { return sheetContent(u"Quick settings"_s); }),
            gallery, [](const QVariant &) {});
    } else if (what == u"dialog") {
        auto *text = new material::TextLabel(
            u"The content box is at most 300 wide and 500 high, 40 less than the window; the content scrolls."_s,
            material::TextStyle::bodyMedium);
        text->setWordWrap(true);
        auto *dialog = new CommonDialog(u"Common dialog"_s, text);
        auto *ok = new material::Button(u"Confirm"_s, material::ButtonVariant::text);
        // The handler needs the dialog, so the dialog is created first and the button is added to
        // it afterwards through setActions.
        QObject::connect(ok, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(true); });
        dialog->setActions({ ok });
        QCoro::connect(showCommonDialog(context, dialog), gallery, [](const QVariant &) {});
    } else if (what == u"options") {
        auto *dialog
            = new OptionsDialog(u"Log level"_s, { u"debug"_s, u"info"_s, u"warning"_s, u"error"_s, u"silent"_s },
                u"info"_s, [](const QVariant &v) { return v.toString(); });
        QCoro::connect(showCommonDialog(context, dialog), gallery, [](const QVariant &) {});
    } else if (what == u"input") {
        InputDialog::Props props;
        props.title = u"Mixed port"_s;
        // Differs from the reset value, so the dialog opens with a value that can be reset.
        props.value = u"7891"_s;
        props.resetValue = u"7890"_s;
        props.labelText = u"Port"_s;
        QCoro::connect(showCommonDialog(context, new InputDialog(props)), gallery, [](const QVariant &) {});
    } else if (what == u"popup") {
        // The one branch that creates nothing: it opens the box that already sits on the overlays
        // page. findChild searches the descendants of `gallery`, shown or hidden, and returns null
        // when that page is not among them; then nothing happens.
        if (auto *box = gallery->findChild<CommonPopupBox *>(u"galleryPopupBox"_s))
            box->open();
    }
}
