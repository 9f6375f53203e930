#include "views/melvora/MelvoraNoticePage.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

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

    /// The first `lines` lines of `text` at the label's width, with an
    /// ellipsis when more follow.
    QString noticeFolded(const QString &text, int lines)
    {
        const QStringList parts = text.split(u'\n');
        if (parts.size() <= lines)
            return text;
        return parts.mid(0, lines).join(u'\n') + u"…"_s;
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
    if (m_kit.noticeUnread)
        QCoro::connect(m_kit.noticeUnread->markSeen(m_notices), m_kit.noticeUnread, [] {});
    finish();
}

void MelvoraNoticePage::toggleExpanded(qint64 id)
{
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    render();
}

void MelvoraNoticePage::render()
{
    if (showsRing())
        return;
    clearLayoutLater(listLayout());
    stack()->setCurrentIndex(1);
    if (m_notices.isEmpty()) {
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
        auto *bodyLabel = noticeText(
            expanded ? body : noticeFolded(body, 4), material::TextStyle::bodyMedium, card, u"noticeBody"_s);
        bodyLabel->setProperty("plainText", body);
        bodyLabel->setStyleSheet(
            u"color: %1;"_s.arg(material::styleSheetColor(theme.color(&material::ColorScheme::onSurfaceVariant))));
        if (!expanded)
            bodyLabel->setMaximumHeight(bodyLabel->fontMetrics().lineSpacing() * 4 + 4);
        column->addWidget(bodyLabel);
        if (body.size() > melvoraNoticeFoldLength) {
            auto *more = new material::Button(
                expanded ? texts.mvCollapse() : texts.mvExpandFullText(), material::ButtonVariant::text, card);
            more->setObjectName(u"noticeExpandButton"_s);
            connect(more, &QAbstractButton::clicked, this, [this, id = notice.id] { toggleExpanded(id); });
            column->addWidget(more, 0, Qt::AlignLeft);
        }
    }
    return card;
}
