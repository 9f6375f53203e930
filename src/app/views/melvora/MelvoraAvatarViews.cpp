/*
 * Draws an avatar picture clipped to an oval and builds the bottom sheet in which another one is
 * chosen. The picker makes one clickable card per id from the notifier and puts a cell in each;
 * the cell sizes its picture and paints a ring when it holds the current id. A tap hands the id to
 * the notifier and dismisses the sheet, so the rings are fixed when the sheet is built and are not
 * moved while it is open. Pictures come from a compiled-in resource that has to be registered
 * before the first load.
 */
#include "views/melvora/MelvoraAvatarViews.h"

#include <QGridLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/Card.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAvatar.h"
#include "overlays/BottomSheet.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

// Outside any namespace, as the resource system wants.
static void initAvatarAssets()
{
    // Registers the compiled-in files explicitly, because a linker may drop the automatic
    // registration when resources sit in a static library.
    Q_INIT_RESOURCE(avatar);
}

MelvoraAvatarImage::MelvoraAvatarImage(const QString &id, int size, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"melvoraAvatarImage"_s);
    setFixedSize(size, size);
    setAvatarId(id);
}

void MelvoraAvatarImage::setAvatarId(const QString &id)
{
    // A function-local static runs its initialiser once, on the first call, so the resource is
    // registered before the QImage below opens its path; the comma expression only supplies a
    // value to store.
    static const bool assetsReady = (initAvatarAssets(), true);
    Q_UNUSED(assetsReady);
    m_id = id;
    // A path that cannot be read leaves a null image, which paintEvent and hasPicture test for.
    m_picture = QImage(u":/"_s + MelvoraAvatarNotifier::assetPath(id));
    update();
}

void MelvoraAvatarImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath oval;
    oval.addEllipse(QRectF(rect()));
    painter.setClipPath(oval);
    if (!m_picture.isNull()) {
        // Scales in device pixels so the picture stays sharp, and expands it to cover the whole
        // square. At size 52 and a pixel ratio of 2 the target is 104 x 104, so a 200 x 100
        // picture becomes 208 x 104.
        const QImage cover
            = m_picture.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Centres the cover in logical pixels; the overhang is negative and the clip cuts it off.
        // For the 208 pixel wide cover above, (52 - 104) / 2 = -26, so 26 is lost on each side.
        const QPointF offset(
            (width() - cover.width() / devicePixelRatioF()) / 2, (height() - cover.height() / devicePixelRatioF()) / 2);
        painter.drawImage(QRectF(offset, QSizeF(cover.size()) / devicePixelRatioF()), cover);
        return;
    }
    const material::Theme &theme = material::Theme::instance();
    painter.fillRect(rect(), theme.color(&material::ColorScheme::primaryContainer));
    painter.setPen(theme.color(&material::ColorScheme::onPrimaryContainer));
    // The glyph grows with the widget: 31.2 for a width of 52.
    painter.setFont(material::Icons::font(0.6 * width()));
    painter.drawText(rect(), Qt::AlignCenter, material::Icons::text(material::Icon::person));
}

namespace
{
    /// The ring around the picker's pictures and the gap inside it.
    constexpr qreal avatarRingWidth = 2.5;
    constexpr int avatarRingGap = 3;

    /// A cell of the picker: a square as wide as its column, the picture
    /// inside a 2.5 ring with 3 of padding; the ring shows for the chosen one.
    class AvatarPickerCell final : public QWidget
    {
    public:
        AvatarPickerCell(const QString &id, bool current, material::Card *card)
            : QWidget(card)
            , m_card(card)
            , m_image(new MelvoraAvatarImage(id, 52, this))
            , m_current(current)
        {
            setObjectName(u"avatarCell_"_s + id);
            QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // Without this flag on the policy a layout would not ask for heightForWidth, and the
            // cells would not stay square.
            policy.setHeightForWidth(true);
            setSizePolicy(policy);
            setMinimumSize(40, 40);
        }

        [[nodiscard]] QSize sizeHint() const override { return { 64, 64 }; }
        [[nodiscard]] bool hasHeightForWidth() const override { return true; }
        [[nodiscard]] int heightForWidth(int width) const override { return width; }

    protected:
        void resizeEvent(QResizeEvent *) override
        {
            const int side = std::min(width(), height());
            // The ring width is rounded up to whole pixels, so the inset is 3 + 3 = 6 a side. A 64
            // pixel cell then leaves 64 - 12 = 52 for the picture, and the max below keeps the
            // size positive in a tiny cell.
            const int inset = static_cast<int>(std::ceil(avatarRingWidth)) + avatarRingGap;
            const int picture = std::max(1, side - 2 * inset);
            m_image->setFixedSize(picture, picture);
            m_image->move((width() - picture) / 2, (height() - picture) / 2);
            m_card->setCornerRadius(side / 2.0);
        }

        void paintEvent(QPaintEvent *) override
        {
            if (!m_current)
                return;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(material::Theme::instance().color(&material::ColorScheme::primary), avatarRingWidth));
            // A pen is centred on its path, so the circle is pulled in by half the ring width to
            // keep the stroke inside the widget: in a 64 pixel cell it starts at 1.25 and is 61.5
            // across.
            const qreal side = std::min(width(), height());
            const qreal half = avatarRingWidth / 2;
            painter.drawEllipse(
                QRectF((width() - side) / 2 + half, (height() - side) / 2 + half, side - 2 * half, side - 2 * half));
        }

    private:
        material::Card *m_card;
        MelvoraAvatarImage *m_image;
        bool m_current;
    };
}

void showMelvoraAvatarPicker(QWidget *context, MelvoraAvatarNotifier &avatar)
{
    if (!context)
        return;
    auto *sheet = new material::BottomSheet;
    sheet->setObjectName(u"avatarPickerSheet"_s);
    // The grid does not scroll: the sheet takes the three rows' height.
    sheet->setScrollControlled(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->addWidget(new material::TextLabel(
        AppLocalizations::current().melChooseAvatar(), material::TextStyle::titleMedium, content));
    column->addSpacing(16);
    // Four equal columns across the sheet; each cell is as tall as it is wide.
    auto *grid = new QGridLayout;
    grid->setSpacing(16);
    for (int each = 0; each < 4; ++each)
        grid->setColumnStretch(each, 1);
    const QString chosen = avatar.id();
    // The sheet can outlive the notifier; the guarded pointer turns null then, and a tap merely
    // closes the sheet.
    const QPointer<MelvoraAvatarNotifier> guard(&avatar);
    const QStringList &ids = MelvoraAvatarNotifier::ids();
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids.at(i);
        auto *card = new material::Card(material::CardVariant::filled, content);
        card->setObjectName(u"avatarCard_"_s + id);
        card->setClickable(true);
        fillWith(card, new AvatarPickerCell(id, id == chosen, card));
        // The sheet is also the connection's context, so the handler goes away with it and the
        // captured raw pointer is not used afterwards. The id is captured by value because the
        // loop variable ends with its iteration.
        QObject::connect(card, &material::Card::clicked, sheet, [sheet, guard, id] {
            // Starts the selection with an empty continuation; the sheet is dismissed without
            // waiting for the task to finish.
            if (guard)
                QCoro::connect(guard->select(id), guard.data(), [] {});
            sheet->dismiss();
        });
        // Fills the grid row by row: index 5 goes to row 1, column 1.
        grid->addWidget(card, i / 4, i % 4);
    }
    column->addLayout(grid);
    sheet->setContent(content);
    sheet->open(context);
}
