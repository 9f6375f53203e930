/*
 * Edits an icon address, with a preview of the picture and a list of stored addresses that match
 * the text. A change of the text leads, through the debouncer if there is one, to refresh, which
 * starts a database query and a picture fetch independently of each other. Results of an older
 * text must not show: the query is checked against a generation number, and the fetch is tied to a
 * subscription object that the next refresh deletes. The preview is driven by a single progress
 * value that first opens the space and then brings in the picture. Choosing a record and the
 * sheet's callback both end in popWithText, which returns the field's text as the page's result.
 */
#include "views/profiles/overwrite/custom/IconEditView.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

#include "common/Debouncer.h"
#include "common/StringExt.h"
#include "database/Database.h"
#include "database/IconRecordsDao.h"
#include "database/IconRecordsTable.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "network/FileCache.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/IconImages.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    /// y of the cubic Bézier (x1, y1, x2, y2) at x, found by bisection on its parameter.
    qreal iconBezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal x)
    {
        // One coordinate of a cubic Bézier whose end points are fixed at 0 and 1, so only the two
        // control values enter. At t = 0.5 it gives 0.375a + 0.375b + 0.125.
        auto at = [](qreal a, qreal b, qreal t) {
            const qreal u = 1 - t;
            return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
        };
        qreal low = 0;
        qreal high = 1;
        // Halving works only while x rises with t, which holds for x1 and x2 between 0 and 1.
        // Forty halvings narrow t to about 1e-12.
        for (int i = 0; i < 40; ++i) {
            const qreal mid = (low + high) / 2;
            (at(x1, x2, mid) < x ? low : high) = mid;
        }
        return at(y1, y2, (low + high) / 2);
    }

    // Maps a slice of the whole run to 0 to 1 and holds the ends outside it: with a slice from 0
    // to 0.6, progress 0.3 gives 0.5 and 0.8 gives 1. begin and end must differ.
    qreal iconInterval(qreal progress, qreal begin, qreal end)
    {
        return std::clamp((progress - begin) / (end - begin), 0.0, 1.0);
    }

    int iconItemHeight()
    {
        return material::TypeScale::lineHeight(material::TextStyle::bodyLarge) + 28;
    }
}

IconPreviewSlot::IconPreviewSlot(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(u"iconPreview"_s);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        applyProgress();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // The picture stays in place while the slot closes and is released once the backward run
        // has finished; clearing it earlier would blank the card in the middle of the animation.
        if (m_animation->direction() == QAbstractAnimation::Backward) {
            m_file.clear();
            m_image = QImage();
            m_svg.reset();
            update();
        }
    });
    applyProgress();
}

IconPreviewSlot::~IconPreviewSlot() = default;

// An empty path closes the slot, and any other path replaces the picture and opens it. The file is
// read and decoded right here, before the animation starts.
void IconPreviewSlot::setFile(const QString &file, bool svg)
{
    if (file.isEmpty()) {
        // The slot is already closed and at rest, so there is nothing to animate and the state is
        // cleared at once.
        if (m_progress <= 0 && m_animation->state() != QAbstractAnimation::Running) {
            m_file.clear();
            m_image = QImage();
            m_svg.reset();
            update();
            return;
        }
        m_animation->stop();
        m_animation->setDirection(QAbstractAnimation::Backward);
        m_animation->setCurrentTime(static_cast<int>(m_progress * durationMs));
        m_animation->start();
        return;
    }
    m_file = file;
    // Both forms of the old picture go before the new file is read. A file that is too large,
    // unreadable or broken therefore shows the bare card, with hasPicture() false, and not the
    // previous icon.
    m_image = QImage();
    m_svg.reset();
    // A cached file came from the network: decode it only when it is small
    // enough for a preview.
    if (QFileInfo(file).size() <= maxFileBytes) {
        if (svg) {
            // Never the file's own images: a picture from the network reads no local file.
            QFile source(file);
            const QByteArray safe
                = source.open(QIODevice::ReadOnly) ? IconImages::withoutExternalImages(source.readAll()) : QByteArray();
            // Only a valid renderer is kept, so a non-null m_svg means there is something to draw.
            // A file that could not be opened arrives here as empty data and is dropped by the
            // same test.
            auto renderer = std::make_unique<QSvgRenderer>(safe);
            if (!safe.isEmpty() && renderer->isValid())
                m_svg = std::move(renderer);
        } else {
            // SVG content under another name goes the same safe way.
            m_image = IconImages::decode(IconPicture { file, {}, false }, QSize(m_side * 4, m_side * 4));
        }
    }
    update();
    m_animation->stop();
    m_animation->setDirection(QAbstractAnimation::Forward);
    m_animation->setCurrentTime(static_cast<int>(m_progress * durationMs));
    m_animation->start();
}

bool IconPreviewSlot::hasPicture() const
{
    return !m_image.isNull() || m_svg;
}

// The width opens during the first 60 % of the run, eased at both ends: progress 0.3 is half of
// that slice and gives a factor of 0.5.
qreal IconPreviewSlot::layoutFactor() const
{
    return iconBezier(0.42, 0.0, 0.58, 1.0, iconInterval(m_progress, 0.0, 0.6));
}

// The picture grows during the last 40 %, after the space for it is fully open. The control value
// 1.275 lets the curve rise above 1 before it settles there, so callers must cope with a scale
// over 1.
qreal IconPreviewSlot::scale() const
{
    return iconBezier(0.175, 0.885, 0.32, 1.275, iconInterval(m_progress, 0.6, 1.0));
}

qreal IconPreviewSlot::opacity() const
{
    // The clamp is needed because scale() overshoots 1, which is no valid opacity.
    return std::clamp(scale(), 0.0, 1.0);
}

QSize IconPreviewSlot::sizeHint() const
{
    return { static_cast<int>(layoutFactor() * (m_side + 12)), m_side };
}

void IconPreviewSlot::applyProgress()
{
    // Only the width follows the progress; the height is fixed, so the input row does not jump.
    // With a side of 52, a factor of 0.5 gives 32 and a factor of 1 gives 64, of which the last 12
    // are the blank space before the field.
    setFixedSize(std::max(0, static_cast<int>(std::round(layoutFactor() * (m_side + 12)))), m_side);
    update();
}

void IconPreviewSlot::paintEvent(QPaintEvent *)
{
    if (m_file.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity());
    // The card starts at half size and not at nothing: with a side of 52, scale 0 gives 26 with a
    // margin of 13, and scale 1 the full 52. The corner radius shrinks in the same proportion.
    const qreal size = m_side * (0.5 + 0.5 * scale());
    const QRectF box((m_side - size) / 2, (m_side - size) / 2, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(CommonCard::backgroundColor(CommonCardType::filled, false));
    p.drawRoundedRect(box, 20 * size / m_side, 20 * size / m_side);
    const QRectF inner = box.adjusted(8, 8, -8, -8);
    if (m_svg) {
        m_svg->render(&p, inner);
    } else if (!m_image.isNull()) {
        // Fits the image into the card without distortion and centres it: a 200 by 100 image in a
        // 40 by 40 area is drawn 40 by 20.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
    }
}

IconEditView::IconEditView(IconEditServices services, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_field(new QLineEdit)
    , m_preview(new IconPreviewSlot(iconItemHeight()))
    , m_recordsStack(new QStackedLayout)
    , m_recordsHost(new QWidget)
    , m_recordsColumn(new QVBoxLayout(m_recordsHost))
{
    setObjectName(u"iconEditView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 20);
    column->setSpacing(0);

    auto *inputRow = new QWidget;
    inputRow->setFixedHeight(iconItemHeight());
    auto *row = new QHBoxLayout(inputRow);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    row->addWidget(m_preview, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_field->setObjectName(u"iconUrlField"_s);
    m_field->setFrame(false);
    m_field->setPlaceholderText(texts.iconUrl());
    // Set before textChanged is connected, so the initial address does not start a search of its
    // own; the refresh at the end of the constructor handles it without delay.
    m_field->setText(icon);
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    auto *fieldHolder = new QWidget;
    auto *fieldLayout = new QHBoxLayout(fieldHolder);
    fieldLayout->setContentsMargins(16, 0, 16, 0);
    fieldLayout->addWidget(m_field);
    CommonCardOptions cardOptions;
    cardOptions.type = CommonCardType::filled;
    cardOptions.radius = 20;
    row->addWidget(new CommonCard(fieldHolder, cardOptions), 1);
    column->addWidget(inputRow);
    column->addSpacing(16);

    auto *listPage = new QWidget;
    auto *listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(new InfoHeader(Info { texts.iconRecords(), std::nullopt }, {}, QMarginsF(16, 0, 16, 0)));
    m_recordsColumn->setContentsMargins(16, 0, 16, 0);
    m_recordsColumn->setSpacing(0);
    QScrollArea *scroll = seeThroughScroll(m_recordsHost);
    scroll->setObjectName(u"iconRecordsList"_s);
    listColumn->addWidget(scroll, 1);
    auto *empty = new NullStatus(texts.noRecords(), new EmptyIllustration(EmptyIllustration::Kind::data));
    empty->setObjectName(u"iconRecordsEmpty"_s);
    m_recordsStack->addWidget(listPage);
    m_recordsStack->addWidget(empty);
    m_recordsStack->setCurrentIndex(1);
    column->addLayout(m_recordsStack, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (!m_services.debouncer) {
            refresh();
            return;
        }
        m_services.debouncer->call(
            this, u"_IconEditDialogState_search"_s, [this] { refresh(); }, std::chrono::milliseconds(searchDelayMs));
    });
    refresh();
}

IconEditView::~IconEditView()
{
    // The subscription is a child of this view and would otherwise last until the QWidget
    // destructor removes the children, when the members of this class are already gone.
    delete m_subscription;
}

QString IconEditView::text() const
{
    return m_field->text();
}

void IconEditView::refresh()
{
    ++m_refreshes;
    const QString address = text();
    // The list is emptied at once, so no matches of the previous text stand under the new one
    // while the query runs.
    m_records.clear();
    showRecords();
    // The number is raised before the query starts and travels with it, which makes earlier
    // queries still under way outdated.
    QCoro::connect(loadRecords(address, ++m_generation), this, [] {});

    // Only the latest address may fill the preview.
    delete m_subscription;
    m_preview->setFile({}, false);
    // The query above runs for any text, but only a URL is fetched as a picture. Otherwise the
    // slot just stays closed or goes on closing.
    if (address.isEmpty() || !StringExtension::isUrl(address) || !m_services.icons)
        return;
    auto *subscription = new QObject(this);
    m_subscription = subscription;
    const bool svg = StringExtension::isSvg(address);
    QPointer<IconPreviewSlot> preview(m_preview);
    m_services.icons->fileStream(QUrl(address), subscription,
        [preview, svg](const CachedFile &file) {
            if (preview)
                preview->setFile(file.path, svg);
        },
        {});
}

// The text is taken by value because the coroutine outlives the call; a reference could dangle
// after the first suspension.
QCoro::Task<> IconEditView::loadRecords(QString text, int generation)
{
    if (!m_services.database)
        co_return;
    QPointer<IconEditView> self(this);
    auto query = m_services.database->iconRecordsDao().query(text);
    const DbResult<QList<IconRecord>> records = co_await std::move(query);
    // The view may have been destroyed during the wait, so self must be tested before m_generation
    // is touched. If "a" started query 2 and "ab" query 3, the result of 2 is dropped here. A
    // failed query leaves the list empty.
    if (!self || generation != m_generation || !records)
        co_return;
    m_records.clear();
    for (const IconRecord &record : *records)
        m_records.append(record.url);
    showRecords();
}

void IconEditView::showRecords()
{
    // takeAt hands over the layout item, and deleting that does not delete its widget, so both go
    // by hand. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_recordsColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const QString url = m_records.at(i);
        auto *title = new TooltipText(url, material::TextStyle::bodyLarge);
        auto *icon = new CommonTargetIcon(m_services.icons, url, 28);
        icon->setFixedSize(28, 28);
        DecorationListItem::Props props;
        props.title = title;
        props.leading = icon;
        props.horizontalTitleGap = 12;
        // The address is captured by value, since m_records may be refilled while the row exists.
        props.onPressed = [this, url] { chooseRecord(url); };
        auto *rowItem = new DecorationListItem(props);
        rowItem->setObjectName(u"iconRecordRow"_s);
        m_recordsColumn->addWidget(new ItemPositionProvider(itemPositionAt(i, m_records.size()), rowItem));
    }
    m_recordsColumn->addStretch(1);
    m_recordsStack->setCurrentIndex(m_records.isEmpty() ? 1 : 0);
}

// Without a page stack around the view nothing happens.
void IconEditView::popWithText()
{
    if (auto *stack = material::PageStack::of(this))
        stack->pop(text());
}

void IconEditView::chooseRecord(const QString &url)
{
    {
        // With signals on, setText would trigger another search. Without a debouncer that search
        // runs at once and deletes the tapped row while its own press handler is still running.
        const QSignalBlocker blocker(m_field);
        m_field->setText(url);
    }
    popWithText();
}

QWidget *iconEditPage(IconEditServices services, const QString &icon)
{
    auto *view = new IconEditView(services, icon);
    // The sheet's callback holds a guarded pointer, so a call after the view is gone does nothing.
    QPointer<IconEditView> target(view);
    return new AdaptiveSheetScaffold(view, { AppLocalizations::current().icon(), false, {}, [target] {
                                                if (target)
                                                    target->popWithText();
                                            } });
}
