#include "views/melvora/MelvoraAvatarViews.h"

#include <QGridLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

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
    static const bool assetsReady = (initAvatarAssets(), true);
    Q_UNUSED(assetsReady);
    m_id = id;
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
        const QImage cover
            = m_picture.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPointF offset(
            (width() - cover.width() / devicePixelRatioF()) / 2, (height() - cover.height() / devicePixelRatioF()) / 2);
        painter.drawImage(QRectF(offset, QSizeF(cover.size()) / devicePixelRatioF()), cover);
        return;
    }
    const material::Theme &theme = material::Theme::instance();
    painter.fillRect(rect(), theme.color(&material::ColorScheme::primaryContainer));
    painter.setPen(theme.color(&material::ColorScheme::onPrimaryContainer));
    painter.setFont(material::Icons::font(0.6 * width()));
    painter.drawText(rect(), Qt::AlignCenter, material::Icons::text(material::Icon::person));
}

namespace
{
    /// A cell of the picker: the picture inside a 2.5 ring, 3 of padding.
    class AvatarPickerCell final : public QWidget
    {
    public:
        AvatarPickerCell(const QString &id, bool current, QWidget *parent)
            : QWidget(parent)
            , m_current(current)
        {
            setObjectName(u"avatarCell_"_s + id);
            setFixedSize(64, 64);
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(6, 6, 6, 6);
            layout->addWidget(new MelvoraAvatarImage(id, 52, this));
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            if (!m_current)
                return;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(material::Theme::instance().color(&material::ColorScheme::primary), 2.5));
            painter.drawEllipse(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25));
        }

    private:
        bool m_current;
    };
}

void showMelvoraAvatarPicker(QWidget *context, MelvoraAvatarNotifier &avatar)
{
    if (!context)
        return;
    auto *sheet = new material::BottomSheet;
    sheet->setObjectName(u"avatarPickerSheet"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->addWidget(new material::TextLabel(
        AppLocalizations::current().melChooseAvatar(), material::TextStyle::titleMedium, content));
    column->addSpacing(16);
    auto *grid = new QGridLayout;
    grid->setSpacing(16);
    const QString chosen = avatar.id();
    const QPointer<MelvoraAvatarNotifier> guard(&avatar);
    const QStringList &ids = MelvoraAvatarNotifier::ids();
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids.at(i);
        auto *card = new material::Card(material::CardVariant::filled, content);
        card->setObjectName(u"avatarCard_"_s + id);
        card->setClickable(true);
        card->setCornerRadius(32);
        fillWith(card, new AvatarPickerCell(id, id == chosen, card));
        QObject::connect(card, &material::Card::clicked, sheet, [sheet, guard, id] {
            if (guard)
                QCoro::connect(guard->select(id), guard.data(), [] {});
            sheet->dismiss();
        });
        grid->addWidget(card, i / 4, i % 4);
    }
    column->addLayout(grid);
    sheet->setContent(content);
    sheet->open(context);
}
