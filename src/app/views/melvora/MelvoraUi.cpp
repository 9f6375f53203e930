/*
 * Shared pieces from which the app's pages are put together: session checks, number formats,
 * one-line labels, page frames, dialogs and navigation. A page frame joins the column, refresh
 * button and app bar helpers, and the bar's back button leads to the code that undoes a page push.
 * The one-line labels keep the full text in a common base and derive what is shown from it
 * whenever the label changes. Many helpers return widgets that are not yet placed or filled, which
 * leaves the next step to the caller.
 */
#include "views/melvora/MelvoraUi.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "views/melvora/MelvoraOverlay.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

// Captures only a logged-in session with a non-empty token, so holding a capture means there was a
// usable session when it was taken.
std::optional<MelvoraSessionCapture> MelvoraSessionCapture::of(MelvoraAuthNotifier &auth)
{
    const MelvoraAuthState &state = auth.state();
    if (state.status != MelvoraAuthStatus::loggedIn || !state.token || state.token->isEmpty())
        return std::nullopt;
    return MelvoraSessionCapture(auth, *state.token, state.sessionEpoch);
}

MelvoraSessionCapture::MelvoraSessionCapture(MelvoraAuthNotifier &auth, QString token, qint64 epoch)
    : m_auth(&auth)
    , m_token(std::move(token))
    , m_epoch(epoch)
{
}

// Compares the captured epoch and token with the state at the time of the call. Asked after a
// wait, it tells whether a late result still belongs to the same session.
bool MelvoraSessionCapture::isCurrent() const
{
    return m_auth && m_auth->state().isStillValidFor(m_epoch, m_token);
}

// Takes a guarded pointer so that it can be called after a wait: if the page has been destroyed,
// the message is dropped.
void melvoraToast(const QPointer<QWidget> &page, const QString &text)
{
    if (!page || !page->window())
        return;
    material::Notifier::of(page->window())->show({ text, {}, {}, melvoraToastDuration });
}

bool DesktopLinkOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool isMelvoraWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "https"_L1 || scheme == "http"_L1) && !url.host().isEmpty();
}

// The sign is split off first because division would lose it for small amounts: -5 / 100 is 0. For
// -1205 the parts are 12 and 5, the 5 is padded to "05", and the result is "¥-12.05".
QString melvoraMoney(qint64 cents)
{
    const QString sign = cents < 0 ? u"-"_s : QString();
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return u"¥"_s + sign + QString::number(magnitude / 100) + u"."_s
        + QString::number(magnitude % 100).rightJustified(2, u'0');
}

// Units are powers of 1024. 524288000 bytes give "500 MB" and 1610612736 give "1.5 GB". Below half
// a megabyte the rounding shows "0 MB", and just under the limit it shows "1024 MB".
QString melvoraByteSize(qint64 bytes)
{
    constexpr double gib = 1073741824.0;
    constexpr double mib = 1048576.0;
    if (bytes < qint64(1) << 30)
        return QString::number(static_cast<double>(bytes) / mib, 'f', 0) + u" MB"_s;
    return QString::number(static_cast<double>(bytes) / gib, 'f', 1) + u" GB"_s;
}

// The label is the parent, so this helper lives exactly as long as the label does.
MelvoraOneLineText::MelvoraOneLineText(QLabel *label)
    : QObject(label)
    , m_label(label)
{
    label->setWordWrap(false);
    label->setMinimumWidth(0);
    // The text's own width must not count in the layout, or a long text would widen the page
    // instead of being fitted. The label therefore relies on its layout to give it room.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    label->installEventFilter(this);
}

// Text has to be set through here and not on the label, because the next resize writes the label
// again from m_text.
void MelvoraOneLineText::setText(const QString &text)
{
    m_text = text;
    apply();
}

MelvoraOneLineEllipsis::MelvoraOneLineEllipsis(QLabel *label)
    : MelvoraOneLineText(label)
{
}

// Returns false so that the label still handles the event itself. A new font or style changes the
// text's width just as a resize changes the room for it.
bool MelvoraOneLineEllipsis::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange))
        apply();
    return false;
}

void MelvoraOneLineEllipsis::apply()
{
    // Cuts the full text each time, not what the label shows now, so words come back when the
    // label gets wider.
    const QString shown = m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, m_label->contentsRect().width());
    if (m_label->text() != shown)
        m_label->setText(shown);
    // The tooltip carries the full text only while some of it is cut off.
    m_label->setToolTip(shown == m_text ? QString() : m_text);
}

MelvoraScaleDown::MelvoraScaleDown(QLabel *label)
    : MelvoraOneLineText(label)
    , m_base(label->font())
{
}

// apply() sets the label's font, which sends a FontChange straight back here. Without the
// m_applying check the shrunken font would become the new base, and the text could never grow
// back.
bool MelvoraScaleDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label || m_applying)
        return false;
    if (event->type() == QEvent::FontChange) {
        // A new style or theme font is the size the text is drawn at when it fits.
        m_base = m_label->font();
        apply();
    } else if (event->type() == QEvent::Resize) {
        apply();
    }
    return false;
}

// Measures in the base font and shrinks in proportion. With a base of 16 pixels, a text 200 wide
// and room for 150, 16 * 150 / 200 gives 12 pixels and m_scale becomes 0.75.
void MelvoraScaleDown::apply()
{
    const qreal width = m_label->contentsRect().width();
    const qreal natural = QFontMetricsF(m_base).horizontalAdvance(m_text);
    QFont font = m_base;
    m_scale = 1;
    // A label that has not been laid out may have no width yet. It keeps the base font until a
    // resize brings a real one.
    if (width > 0 && natural > width) {
        const bool pixels = m_base.pixelSize() > 0;
        const qreal size = pixels ? m_base.pixelSize() : m_base.pointSizeF();
        // Rounds down to a quarter: 9.23 becomes 9.0. Rounding up could make the text too wide
        // again.
        qreal scaled = std::floor(size * width / natural * 4) / 4;
        // Pixel sizes are whole numbers, and Qt refuses sizes of zero or less, hence the floor and
        // the minimum of 1.
        const auto sized = [&](qreal to) {
            if (pixels)
                font.setPixelSize(std::max(1, int(std::floor(to))));
            else
                font.setPointSizeF(std::max<qreal>(1, to));
        };
        sized(scaled);
        // Rounded sizes and hinting can still be a little wide.
        while (scaled > 1 && QFontMetricsF(font).horizontalAdvance(m_text) > width) {
            scaled -= pixels ? 1 : 0.25;
            sized(scaled);
        }
        // Taken from the size really set, which for pixel fonts can be smaller than the computed
        // one.
        m_scale = (pixels ? font.pixelSize() : font.pointSizeF()) / size;
    }
    m_applying = true;
    if (m_label->font() != font)
        m_label->setFont(font);
    if (m_label->text() != m_text)
        m_label->setText(m_text);
    m_applying = false;
}

// Plain text format keeps QLabel from reading markup in the string, so "<b>" appears as typed.
material::TextLabel *melText(
    const QString &text, material::TextStyle style, QWidget *parent, const MelvoraTextLook &look)
{
    auto *label = new material::TextLabel(text, style, parent);
    label->setTextFormat(Qt::PlainText);
    if (look.wrap)
        label->setWordWrap(true);
    if (!look.name.isEmpty())
        label->setObjectName(look.name);
    if (look.weight != QFont::Normal) {
        QFont font = label->font();
        font.setWeight(static_cast<QFont::Weight>(look.weight));
        label->setFont(font);
    }
    return label;
}

// Suspends until the dialog has a result. The window is used only before that point, and the
// options are held by value, so neither has to outlive the wait on the caller's side.
QCoro::Task<bool> melConfirm(QWidget *window, MelvoraConfirm confirm)
{
    auto *dialog = new material::Dialog;
    dialog->setObjectName(confirm.name);
    dialog->setTitle(confirm.title);
    if (!confirm.text.isEmpty())
        dialog->setText(confirm.text);
    if (confirm.content)
        dialog->setContent(confirm.content);
    material::Button *cancel = dialog->addAction(confirm.cancel, false);
    if (!confirm.cancelName.isEmpty())
        cancel->setObjectName(confirm.cancelName);
    dialog->addAction(confirm.confirm, true, material::ButtonVariant::filled)->setObjectName(confirm.confirmName);
    dialog->open(window);
    auto answering = dialog->result();
    const QVariant answer = co_await std::move(answering);
    // An empty QVariant converts to false, so a dialog closed without an answer counts as a
    // refusal.
    co_return answer.toBool() == true;
}

QVBoxLayout *melPageColumn(QWidget *page, const QString &name)
{
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The button has no parent yet, and melAppBar() adopts it when it is passed as an action. Tying
// the connection to the page stops reload from running once the page is gone.
material::IconButton *melRefreshButton(QWidget *page, const QString &name, std::function<void()> reload)
{
    auto *refresh = new material::IconButton(material::Icon::refresh, material::IconButtonVariant::standard);
    refresh->setObjectName(name);
    refresh->setToolTip(AppLocalizations::current().mvRefresh());
    QObject::connect(refresh, &QAbstractButton::clicked, page, std::move(reload));
    return refresh;
}

// The bar keeps its fixed height and the stack takes the rest. The spinner is the stack's first
// widget and therefore the current one, so the page shows it until the caller switches to its
// content.
MelvoraPageFrame melPageFrame(
    QWidget *page, const QString &name, const QString &title, const QString &refreshName, std::function<void()> reload)
{
    QVBoxLayout *layout = melPageColumn(page, name);
    MelvoraPageFrame frame;
    frame.refresh = melRefreshButton(page, refreshName, std::move(reload));
    layout->addWidget(melAppBar(title, { frame.refresh }, page));

    frame.stack = new QStackedWidget(page);
    auto *loading = new QWidget(frame.stack);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *ring = new material::CircularProgressIndicator(loading);
    ring->setIndeterminate(true);
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    frame.stack->addWidget(loading);
    layout->addWidget(frame.stack, 1);
    return frame;
}

// Adding to a stack that already has a widget does not change the current one, so the caller has
// to switch to the new page.
ScrollColumn melScrollPage(QStackedWidget *stack, const QString &name, const QMargins &margins, int spacing)
{
    const ScrollColumn page = scrollColumn(margins, spacing, stack);
    page.scroll->setObjectName(name);
    stack->addWidget(page.scroll);
    return page;
}

// The closing stretch takes up the free height, which keeps the icon and the text near the top
// instead of spread out.
void melEmptyNote(
    QVBoxLayout *layout, QWidget *parent, material::Icon icon, const QString &text, const MelvoraTextLook &look)
{
    layout->addSpacing(120);
    layout->addWidget(new material::IconView(icon, 44, parent), 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(melText(text, material::TextStyle::bodyLarge, parent, look), 0, Qt::AlignHCenter);
    layout->addStretch();
}

// The content has its column but is not yet set on the sheet, and neither has a parent. The caller
// fills the column, joins the two and opens the sheet.
MelvoraSheet melSheet(const QString &name, int spacing)
{
    MelvoraSheet sheet;
    sheet.sheet = new material::BottomSheet;
    sheet.sheet->setObjectName(name);
    sheet.sheet->setScrollControlled(true);
    sheet.content = new QWidget;
    sheet.column = new QVBoxLayout(sheet.content);
    sheet.column->setContentsMargins(20, 0, 20, 24);
    sheet.column->setSpacing(spacing);
    return sheet;
}

MelvoraScrollPage melScrollList(QVBoxLayout *column, QWidget *parent, int spacing)
{
    const ScrollColumn list = scrollColumn(QMargins(), spacing, parent);
    column->addWidget(list.scroll, 1);
    return { list.content, list.column };
}

MelvoraListCard melListCard(QWidget *parent, const QString &name, int spacing)
{
    MelvoraListCard list;
    list.card = new material::Card(material::CardVariant::filled, parent);
    list.card->setObjectName(name);
    list.column = new QVBoxLayout(list.card);
    list.column->setContentsMargins(16, 16, 16, 16);
    list.column->setSpacing(spacing);
    return list;
}

// The title takes the free width, which pushes the actions to the right in list order. Each action
// is reparented to the bar, which owns it from then on.
QWidget *melAppBar(const QString &title, const QList<QWidget *> &actions, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(u"melAppBar"_s);
    bar->setFixedHeight(56);
    auto *layout = new QHBoxLayout(bar);
    // The back button sits clear of the window's traffic-light buttons.
    layout->setContentsMargins(70, 0, 8, 0);
    layout->setSpacing(0);
    auto *back = new material::IconButton(material::Icon::arrowBack, material::IconButtonVariant::standard, bar);
    back->setObjectName(u"melAppBarBackButton"_s);
    back->setToolTip(QString());
    QObject::connect(back, &QAbstractButton::clicked, bar, [bar] { melvoraBack(bar); });
    layout->addWidget(back);
    auto *titleLabel = new material::TextLabel(title, material::TextStyle::titleLarge, bar);
    titleLabel->setObjectName(u"melAppBarTitle"_s);
    titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(titleLabel, 1);
    for (QWidget *action : actions) {
        action->setParent(bar);
        layout->addWidget(action);
    }
    return bar;
}

// Takes over the page in every case: without a page stack around the context it is deleted at
// once, so the caller must not use the pointer after the call.
void melvoraPushPage(StateContainer &container, QWidget *context, QWidget *page)
{
    material::PageStack *navigator = material::PageStack::of(context);
    if (!navigator) {
        delete page;
        return;
    }
    const bool mobile = container.read(isMobileViewProvider);
    auto pushing = mobile ? navigator->push(page, material::PageTransition::sharedAxis, std::chrono::milliseconds(300))
                          : navigator->push(page, material::PageTransition::fadeIn, std::chrono::milliseconds(200));
    QCoro::connect(std::move(pushing), navigator, [](const QVariant &) {});
}

// Tries the page stack first and then the overlay scope. True means that one of them was asked to
// go back, not that the page has closed, since the pop is decided later.
bool melvoraBack(QWidget *page)
{
    if (!page)
        return false;
    if (material::PageStack *navigator = material::PageStack::of(page); navigator && navigator->canPop()) {
        // The route may veto the pop through its guard.
        QCoro::connect(navigator->maybePop(), navigator, [](bool) {});
        return true;
    }
    if (ContentOverlayScope *scope = ContentOverlayScope::of(page)) {
        scope->close();
        return true;
    }
    return false;
}

// Without a window no dialog is made, and close() then has nothing to do.
MelvoraBlockingProgress::MelvoraBlockingProgress(QWidget *over, const QString &text)
{
    if (!over || !over->window())
        return;
    auto *dialog = new material::Dialog;
    dialog->setObjectName(QString::fromLatin1(melvoraBlockingProgressName));
    // A click beside the dialog must not end it while the work is running. Closing is left to
    // close().
    dialog->setBarrierDismissible(false);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto *ring = new material::CircularProgressIndicator(row);
    ring->setDiameter(22);
    ring->setIndeterminate(true);
    layout->addWidget(ring);
    auto *label = new material::TextLabel(text, material::TextStyle::bodyLarge, row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    dialog->setContent(row);
    dialog->open(over->window());
    m_dialog = dialog;
}

// Leaving the scope closes the dialog, so an early return in the caller cannot leave it standing.
MelvoraBlockingProgress::~MelvoraBlockingProgress()
{
    close();
}

// May be called more than once: the pointer is cleared after the first call, so the destructor
// does nothing after an explicit close.
void MelvoraBlockingProgress::close()
{
    if (m_dialog)
        m_dialog->dismiss();
    m_dialog = nullptr;
}
