/*
 * Builds the page shown when start-up fails: a title bar, a scrolling column with the error and
 * the stack trace, and a button that copies both. The constructor lays everything out once from
 * the theme's colours. The button belongs to no layout, so each resize places it again by hand,
 * and a click puts the text joined from the two stored strings on the clipboard.
 */
#include "InitErrorScreen.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/IconView.h"
#include "overlays/Notifier.h"
#include "theme/Colors.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    // Makes a wrapping text line for the title and headings; the size is in pixels, so it does not
    // follow the point size of the application font.
    QLabel *initErrorLabel(const QString &text, int pixelSize, bool bold, QWidget *parent)
    {
        auto *label = new QLabel(text, parent);
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
        label->setWordWrap(true);
        return label;
    }

    // Makes a framed box whose text can be selected with the mouse, so part of an error can be
    // copied without the button.
    QLabel *initErrorBox(const QString &text, const QColor &background, const QColor &border,
        const std::optional<QColor> &foreground, QWidget *parent)
    {
        auto *box = new QLabel(text, parent);
        box->setWordWrap(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Carries its own leading space because it fills %3 right after the border rule; without a
        // foreground it is empty and the style sheet sets no text colour.
        const QString color = foreground ? u" color: %1;"_s.arg(material::styleSheetColor(*foreground)) : QString();
        box->setStyleSheet(
            u"QLabel { padding: 12px; border-radius: 8px; background: %1; border: 1px solid %2;%3 }"_s.arg(
                material::styleSheetColor(background), material::styleSheetColor(border), color));
        return box;
    }
}

InitErrorScreen::InitErrorScreen(QString error, QString stackTrace, QWidget *parent)
    : QWidget(parent)
    , m_error(std::move(error))
    , m_stackTrace(std::move(stackTrace))
{
    setObjectName(u"initErrorScreen"_s);
    setWindowTitle(QString());
    // The colours are read here once and fixed into the widgets, so a theme switched later does
    // not recolour an open page.
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    const bool dark = material::Theme::instance().isDark();
    const QColor errorColor = QColor::fromRgb(scheme.error);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = initErrorLabel(u"Init Failed"_s, 20, false, this);
    appBar->setObjectName(u"initErrorAppBarLabel"_s);
    appBar->setContentsMargins(16, 16, 16, 16);
    appBar->setStyleSheet(u"QLabel { background: %1; color: %2; }"_s.arg(
        material::styleSheetColor(errorColor), material::styleSheetColor(QColor::fromRgb(scheme.onError))));
    layout->addWidget(appBar);

    auto *scroll = new QScrollArea(this);
    // Lets the column follow the width of the view, so long lines wrap again on a resize.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *headline = new QHBoxLayout;
    headline->setSpacing(12);
    auto *icon = new material::IconView(static_cast<material::Icon>(0xE000), 32, body);
    icon->setObjectName(u"initErrorIcon"_s);
    icon->setColor(errorColor);
    headline->addWidget(icon, 0, Qt::AlignTop);
    headline->addWidget(
        initErrorLabel(
            u"The application encountered a critical error during startup and cannot continue."_s, 16, true, body),
        1);
    column->addLayout(headline);

    column->addSpacing(24);
    column->addWidget(initErrorLabel(u"Error Details:"_s, 15, true, body));
    column->addSpacing(8);
    // A zero entry in the scheme counts as not set, and the plain error colour stands in. Text
    // falls back to the same colour but stays opaque, while the background is halved, so the two
    // still differ.
    QColor errorContainer = scheme.errorContainer ? QColor::fromRgb(scheme.errorContainer) : errorColor;
    errorContainer.setAlphaF(0.5F);
    QColor errorBorder = errorColor;
    errorBorder.setAlphaF(0.5F);
    const QColor onErrorContainer = scheme.onErrorContainer ? QColor::fromRgb(scheme.onErrorContainer) : errorColor;
    auto *errorBox = initErrorBox(m_error, errorContainer, errorBorder, onErrorContainer, body);
    errorBox->setObjectName(u"initErrorDetailsLabel"_s);
    // The box's style sheet names no font, so a font set on the widget still takes effect; the
    // stack box relies on this too.
    QFont errorFont = errorBox->font();
    errorFont.setWeight(QFont::DemiBold);
    errorBox->setFont(errorFont);
    column->addWidget(errorBox);

    column->addSpacing(24);
    column->addWidget(initErrorLabel(u"Stack Trace:"_s, 15, true, body));
    column->addSpacing(8);
    QColor grey = dark ? QColor(0x30, 0x30, 0x30) : QColor(0xee, 0xee, 0xee);
    QColor greyBorder(0x9e, 0x9e, 0x9e);
    greyBorder.setAlphaF(0.5F);
    // No foreground is passed, so only the background and border are set by hand for the dark or
    // light theme.
    auto *stackBox = initErrorBox(m_stackTrace, grey, greyBorder, std::nullopt, body);
    stackBox->setObjectName(u"initErrorStackLabel"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    stackBox->setFont(mono);
    column->addWidget(stackBox);
    column->addSpacing(80);
    // Takes up the spare height, so a short error stays at the top instead of spreading over the
    // page.
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // The extended floating button stays over the page's bottom end while a
    // long trace scrolls under it (the 80 px at the end keep it clear).
    auto *copy = new QPushButton(u"Copy Details"_s, this);
    copy->setObjectName(u"copyDetailsButton"_s);
    copy->setIcon(
        material::Icons::qicon(static_cast<material::Icon>(0xE14D), QColor::fromRgb(scheme.onPrimaryContainer)));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setMinimumHeight(56);
    copy->setStyleSheet(
        u"QPushButton { padding: 0 20px; border: none; border-radius: 16px; background: %1; color: %2; }"_s.arg(
            material::styleSheetColor(QColor::fromRgb(scheme.primaryContainer)),
            material::styleSheetColor(QColor::fromRgb(scheme.onPrimaryContainer))));
    connect(copy, &QPushButton::clicked, this, &InitErrorScreen::copyDetails);
    // Kept for placeCopyButton, which has to find the button again at every resize.
    m_copy = copy;
    resize(720, 520);
}

InitErrorScreen::~InitErrorScreen() = default;

// Joins the stored strings rather than the labels' text, with a blank line between the two
// sections.
QString InitErrorScreen::details() const
{
    return u"=== ERROR ===\n"_s + m_error + u"\n\n=== STACK TRACE ===\n"_s + m_stackTrace;
}

void InitErrorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCopyButton();
}

void InitErrorScreen::placeCopyButton()
{
    // Without a button there is nothing to place.
    if (!m_copy)
        return;
    // The size must be settled first, as the position below is worked out from it.
    m_copy->adjustSize();
    // Keeps 16 px to the right and bottom edges: in a page 520 px high, a button of 56 px gets y =
    // 520 - 56 - 16 = 448. It covers the last 72 px, which the 80 px at the column's end exceed.
    m_copy->move(width() - m_copy->width() - 16, height() - m_copy->height() - 16);
    // The button and the scroll area are siblings that overlap, so the button has to be on top to
    // be seen and clicked.
    m_copy->raise();
}

void InitErrorScreen::copyDetails()
{
    QGuiApplication::clipboard()->setText(details());
    material::Notifier::of(this)->show(
        material::Notification { u"Error details copied to clipboard"_s, {}, {}, std::chrono::seconds(2) });
}
