/*
 * Shows a list of notices as cards whose bodies are wrapped and painted by hand, so that a long
 * one can be folded to a few lines. A load stores the notices, hands them to the unread tracker
 * and finishes, which renders; folding or unfolding changes a set of ids and renders again without
 * loading. Each render rebuilds the cards from the stored notices and that set. The body widget
 * lays its text out anew for measuring, for painting and for its queries, so these agree at the
 * same width.
 */
#include "views/melvora/MelvoraNoticePage.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraNoticeUnread.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/LayoutClear.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    material::TextLabel *noticeText(
        const QString &text, material::TextStyle style, QWidget *parent, const QString &name = {})
    {
        return melText(text, style, parent, { .name = name, .wrap = true });
    }

    /// Lines shown before "Read more" unfolds the rest.
    constexpr int noticeFoldedLines = 4;

    QFont noticeBodyFont()
    {
        return material::TypeScale::font(material::TextStyle::bodyMedium);
    }
}

MelvoraNoticeBody::MelvoraNoticeBody(const QString &text, std::optional<int> maxLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_maxLines(maxLines)
{
    setObjectName(u"noticeBody"_s);
    setFont(noticeBodyFont());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height follows from how the text wraps, so the layout has to ask heightForWidth() once
    // it knows the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal MelvoraNoticeBody::lineHeight() const
{
    const QFont shown = font();
    // A font sized in points reports a pixel size of -1; its size is then estimated from the
    // font's height. At 14 pixels the line is ceil(14 * 1.5) = 21 high, unless the font itself is
    // taller.
    const qreal size = shown.pixelSize() > 0 ? shown.pixelSize() : QFontMetricsF(shown).height() / 1.2;
    return std::max(QFontMetricsF(shown).height(), std::ceil(size * 1.5));
}

MelvoraNoticeBody::Lines MelvoraNoticeBody::lay(qreal width) const
{
    Lines lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    QString text = m_text;
    // QTextLayout breaks at a line separator, not at a plain newline. One character replaces one,
    // so the line positions still fit the text.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList all;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        // The separator and the blanks at a wrap belong to the line before them; left in, they
        // would widen the line and push the ellipsis away from the last word.
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
            part.chop(1);
        all.append(part);
    }
    layout.endLayout();
    // A text that needs exactly the limit is shown whole: four lines with a limit of four are not
    // cut, five are.
    if (!m_maxLines || all.size() <= *m_maxLines) {
        lines.shown = all;
        return lines;
    }
    lines.cut = true;
    lines.shown = all.mid(0, *m_maxLines);
    // The last line shown ends in an ellipsis, whether it was full or not.
    const QFontMetricsF metrics(font());
    const QString ellipsis = u"…"_s;
    // Room for the ellipsis is kept free first. With a width of 300 and an ellipsis of 12, the
    // line is elided to 288: a longer one comes back already ending in an ellipsis, a shorter one
    // comes back unchanged and gets one added, which still fits.
    const QString last = metrics.elidedText(
        lines.shown.back(), Qt::ElideRight, std::max<qreal>(0, width - metrics.horizontalAdvance(ellipsis)));
    lines.shown.back() = last.endsWith(ellipsis) ? last : last + ellipsis;
    return lines;
}

QStringList MelvoraNoticeBody::shownLines() const
{
    return lay(width()).shown;
}

bool MelvoraNoticeBody::isCut() const
{
    return lay(width()).cut;
}

QSize MelvoraNoticeBody::sizeHint() const
{
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    // Long text asks for at most 480 and wraps there: a natural width of 900 gives 480 and the
    // height of the lines at 480. The lower bound of 1 keeps the width positive for an empty text.
    const int width = std::clamp(natural, 1, 480);
    return { width, heightForWidth(width) };
}

QSize MelvoraNoticeBody::minimumSizeHint() const
{
    return { 0, static_cast<int>(std::ceil(lineHeight())) };
}

int MelvoraNoticeBody::heightForWidth(int width) const
{
    // Counts only the lines shown, so a folded body takes no room for what is left out; an empty
    // text has height 0.
    return static_cast<int>(std::ceil(lay(width).shown.size() * lineHeight()));
}

void MelvoraNoticeBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(material::Theme::instance().color(&material::ColorScheme::onSurfaceVariant));
    const QFontMetricsF metrics(font());
    const qreal height = lineHeight();
    qreal top = 0;
    for (const QString &line : lay(width()).shown) {
        // drawText() takes the baseline, not the top. With a line height of 21, a font height of
        // 17 and an ascent of 13, the first baseline is at (21 - 17) / 2 + 13 = 15, which centres
        // the font in its line.
        painter.drawText(QPointF(0, top + (height - metrics.height()) / 2 + metrics.ascent()), line);
        top += height;
    }
}

MelvoraNoticePage::MelvoraNoticePage(MelvoraServiceKit &kit, QWidget *parent)
    : MelvoraLoadedPage(
        kit, u"melvoraNoticePage"_s, AppLocalizations::current().mvAnnouncements(), u"noticeRefreshButton"_s, parent)
{
    addList(u"noticeList"_s, { 16, 16, 16, 16 }, 10);

    start();
}

MelvoraNoticePage::~MelvoraNoticePage() = default;

QCoro::Task<> MelvoraNoticePage::load()
{
    auto loading
        = run<QList<MelvoraNotice>>([api = &m_kit.api](const QString &token) { return api->fetchNotices(token); });
    std::optional<QList<MelvoraNotice>> notices = co_await std::move(loading);
    // Only a shown page marks anything as seen.
    if (!notices)
        co_return;
    m_notices = std::move(*notices);
    // Not awaited, so the page shows its notices without waiting for the marking. The tracker is
    // the context here rather than the page, as the marking does not depend on the page staying
    // open.
    if (m_kit.noticeUnread)
        QCoro::connect(m_kit.noticeUnread->markSeen(m_notices), m_kit.noticeUnread, [] {});
    finish();
}

void MelvoraNoticePage::toggleExpanded(qint64 id)
{
    // remove() answers false when the id was not in the set, so one call both tests and folds;
    // only a folded notice goes on to be inserted.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    render();
}

void MelvoraNoticePage::render()
{
    if (showsRing())
        return;
    // A click on a card's expand button leads here through toggleExpanded(), so the old cards must
    // not be destroyed on the spot: the button is still handling its click.
    clearLayoutLater(listLayout());
    // Index 0 is the ring and index 1 the list, which the constructor adds first.
    stack()->setCurrentIndex(1);
    if (m_notices.isEmpty()) {
        // The error takes the place of the empty note only while there are no notices; notices
        // from an earlier load stay on show.
        const QString text = error().value_or(AppLocalizations::current().mvNoAnnouncements());
        melEmptyNote(listLayout(), listContent(), static_cast<material::Icon>(0xEF49), text,
            { .name = u"noticeEmpty"_s, .wrap = true });
        return;
    }
    for (const MelvoraNotice &notice : m_notices)
        listLayout()->addWidget(noticeCard(notice, listContent()));
    listLayout()->addStretch();
}

QWidget *MelvoraNoticePage::noticeCard(const MelvoraNotice &notice, QWidget *parent)
{
    const AppLocalizations texts = AppLocalizations::current();
    const material::Theme &theme = material::Theme::instance();
    const auto [card, column] = melListCard(parent, u"noticeCard"_s, 0);
    card->setProperty("noticeId", notice.id);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new material::IconView(static_cast<material::Icon>(0xEF49), 20, card);
    icon->setColorRole(&material::ColorScheme::primary);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *title = noticeText(notice.title, material::TextStyle::titleSmall, card, u"noticeTitle"_s);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    head->addWidget(title, 1);
    column->addLayout(head);
    const QString date = melvoraNoticeDate(notice.createdAt);
    // The gap is added together with the label, so a notice without a date leaves no hole under
    // its title. Tags and body follow the same pattern.
    if (!date.isEmpty()) {
        column->addSpacing(6);
        auto *dateLabel = noticeText(date, material::TextStyle::bodySmall, card, u"noticeDate"_s);
        dateLabel->setStyleSheet(
            u"color: %1;"_s.arg(material::styleSheetColor(theme.color(&material::ColorScheme::onSurfaceVariant, 0.7))));
        column->addWidget(dateLabel);
    }
    if (!notice.tags.isEmpty()) {
        column->addSpacing(8);
        auto *tags = new QWidget(card);
        auto *wrap = new WrapLayout(tags, 6, 6);
        for (const QString &tag : notice.tags) {
            auto *chip = noticeText(tag, material::TextStyle::labelSmall, tags, u"noticeTag"_s);
            // noticeText() turns wrapping on; a chip has to stay on one line and leave the
            // wrapping to the row of chips.
            chip->setWordWrap(false);
            chip->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; }"_s.arg(
                material::styleSheetColor(theme.color(&material::ColorScheme::primary, 0.12)),
                material::styleSheetColor(theme.color(&material::ColorScheme::primary))));
            wrap->addWidget(chip);
        }
        column->addWidget(tags);
    }
    const QString body = melvoraNoticePlainText(notice.content);
    if (!body.isEmpty()) {
        column->addSpacing(10);
        const bool expanded = m_expanded.contains(notice.id);
        column->addWidget(
            new MelvoraNoticeBody(body, expanded ? std::nullopt : std::optional<int>(noticeFoldedLines), card));
        if (body.size() > melvoraNoticeFoldLength) {
            auto *more = new material::Button(
                expanded ? texts.mvCollapse() : texts.mvExpandFullText(), material::ButtonVariant::text, card);
            more->setObjectName(u"noticeExpandButton"_s);
            // The id is captured by value because `notice` refers into m_notices, which the next
            // load replaces.
            connect(more, &QAbstractButton::clicked, this, [this, id = notice.id] { toggleExpanded(id); });
            column->addWidget(more, 0, Qt::AlignLeft);
        }
    }
    return card;
}
