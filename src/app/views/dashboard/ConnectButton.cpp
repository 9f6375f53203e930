/*
 * Shows the connect control and carries out its taps. ConnectButton keeps the state:
 * subscriptions, timers and taps change its flags and then call applyLook, which asks look() for a
 * full description and passes it to ConnectCircle, the tip and the status line. ConnectCircle does
 * the drawing: it crossfades the colours, caches the face and runs the ring and the spinner. A tap
 * starts a countdown and requests the start through a debouncer, while the real state comes back
 * through isStartProvider and onStarted. The countdown is therefore display only, and timeoutCheck
 * deals with a start that did not come.
 */
#include "views/dashboard/ConnectButton.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "common/Clock.h"
#include "common/Debouncer.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/dashboard/DashboardPlaceholders.h"
#include "views/dashboard/DashboardUi.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // What stands above the title in the face. The spinner is the one case paintFace leaves blank,
    // because it moves and would force the cached pixmap to be redrawn at each step.
    enum class ConnectCentre
    {
        digit,
        spinner,
        failedIcon,
        powerIcon,
    };

    /// The font at the largest size not above its own at which `text` fits `width`.
    QFont fittedConnectFont(QFont font, const QString &text, double width)
    {
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        if (natural > width && natural > 0) {
            // pointSizeF() is -1 for a font sized in pixels, so the size is read and set back in
            // the unit the font came with. Size 16 with a natural width of 145 in 116 gives 16 *
            // 116 / 145 = 12.8, which a pixel size rounds down to 12.
            const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
            const double scaled = std::max(1.0, size * width / natural);
            if (font.pointSizeF() > 0)
                font.setPointSizeF(scaled);
            else
                font.setPixelSize(std::max(1, static_cast<int>(std::floor(scaled))));
        }
        return font;
    }
}

/// The round button with its pulse ring. The button's face is drawn once into
/// a pixmap and reused; while idle only the halo around it changes, at a frame
/// rate well below the display's (the halo is faint and slow).
class ConnectCircle final : public QWidget
{
public:
    /// The halo's frame interval: 5 frames a second. The ring is faint (at
    /// most 18 % alpha) and its edge moves about three pixels a frame, so a
    /// higher rate shows little; every frame costs a repaint and a flush to
    /// the display, which at 6 frames a second kept an idle window at 1 % of
    /// a core.
    static constexpr std::chrono::milliseconds pulseFrame { 200 };

    // Sets up the animations and the timer without starting them. They run once setDecoration,
    // setContent or setPulsing has supplied a state and the widget is visible.
    explicit ConnectCircle(QWidget *parent)
        : QWidget(parent)
        , m_decoration(new QVariantAnimation(this))
        , m_spin(new QVariantAnimation(this))
    {
        // The ring grows to 150 + 56 = 206 across, more than this size, so paintEvent cuts off its
        // last and faintest stretch at the edges.
        setFixedSize(200, 188);
        setCursor(Qt::PointingHandCursor);
        setObjectName(u"connectCircle"_s);
        m_decoration->setStartValue(0.0);
        m_decoration->setEndValue(1.0);
        connect(m_decoration, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double t = value.toDouble();
            // Every look's colours are opaque, so blending is the crossfade.
            m_shownBackground = material::blend(m_fromBackground, m_background, t);
            m_shownBorder = material::blend(m_fromBorder, m_border, t);
            QWidget::update();
        });
        // A coarse timer is enough because the ring's size comes from m_pulseClock and not from
        // counting ticks: a late tick shows a later position but does not slow the pulse.
        m_pulseTimer.setTimerType(Qt::CoarseTimer);
        m_pulseTimer.setInterval(pulseFrame);
        connect(&m_pulseTimer, &QTimer::timeout, this, [this] { updateHalo(); });
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { syncPulseTimer(); });
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(1.0);
        // Loops until syncSpin or hideEvent stops it.
        m_spin->setLoopCount(-1);
        m_spin->setDuration(1400);
        // The spinner lies inside the face, so the ring around it need not be repainted.
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { QWidget::update(faceRect()); });
        // The cache key holds colours and texts but not the fonts, so a theme change drops the
        // pixmap and face() draws it anew at the next paint.
        connect(&material::Theme::instance(), &material::Theme::changed, this, [this] { m_face = {}; });
    }

    std::function<void()> onTap;

    /// Without `crossfade` the new colours show at once (a theme switch: the
    /// label takes the new scheme at once, and halfway between a dark and a
    /// light surface it would stand on a grey it cannot be read on).
    void setDecoration(const QColor &background, const QColor &foreground, const QColor &border, bool crossfade)
    {
        m_foreground = foreground;
        // Nothing to do when the target stays the same, and a fade already under way goes on.
        // Without crossfade that holds only once the target background is on screen; otherwise the
        // code below has to stop the running fade and jump to the end.
        if (background == m_background && border == m_border && (crossfade || m_shownBackground == background)) {
            QWidget::update();
            return;
        }
        // A fade starts from what is on screen, so one that is interrupted halfway turns round
        // without a jump. At the first call nothing has been shown yet and the new colour serves
        // as its own start.
        m_fromBackground = m_shownBackground.isValid() ? m_shownBackground : background;
        m_fromBorder = m_shownBorder.isValid() ? m_shownBorder : border;
        m_background = background;
        m_border = border;
        m_decoration->stop();
        const int duration = crossfade ? material::Motion::scaled(250ms) : 0;
        // A duration scaled to zero, a hidden widget or a call without crossfade takes the new
        // colours directly, with no animation to wait for.
        if (duration <= 0 || !isVisible()) {
            m_shownBackground = background;
            m_shownBorder = border;
            QWidget::update();
            return;
        }
        m_decoration->setDuration(duration);
        m_decoration->start();
    }

    void setContent(ConnectCentre centre, int digit, const QString &title, const QString &subtitle)
    {
        m_centre = centre;
        m_digit = digit;
        m_title = title;
        m_subtitle = subtitle;
        // Has to come after m_centre is set, since that decides whether the spinner turns.
        syncSpin();
        QWidget::update();
    }

    void setPulsing(bool pulsing)
    {
        // The motion scale is read at each call and not while the pulse runs. A scaled duration of
        // 0 keeps the timer off, which leaves a still ring of the face's own radius.
        m_pulseDuration = material::Motion::scaled(1800ms);
        m_pulseOn = pulsing;
        syncPulseTimer();
        QWidget::update();
    }

    [[nodiscard]] bool pulseRunning() const { return m_pulseTimer.isActive(); }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &subtitle() const { return m_subtitle; }
    [[nodiscard]] QColor background() const { return m_background; }
    // The colour on screen at this moment; background() is the one the crossfade is heading for.
    [[nodiscard]] QColor shownBackground() const { return m_shownBackground; }
    [[nodiscard]] QColor foreground() const { return m_foreground; }
    [[nodiscard]] int faceRenders() const { return m_faceRenders; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        const QPointF centre = QRectF(rect()).center();
        if (m_pulseOn) {
            // The ring fades as it grows: at t = 0.5 its radius is (150 + 28) / 2 = 89 and its
            // opacity 0.5 * 0.18 = 0.09.
            const double t = pulseValue();
            const double radius = (150 + 56 * t) / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(dashboardColor(&material::ColorScheme::primary, (1 - t) * 0.18));
            painter.drawEllipse(centre, radius, radius);
        }
        // Drawn after the ring, whose filled disc it covers, so that only the part outside the
        // face shows.
        painter.drawPixmap(faceRect().topLeft(), face());
        if (m_centre == ConnectCentre::spinner)
            paintSpinner(painter);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release counts anywhere in the widget's rectangle, corners included. Dragging out of
        // it before letting go cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

    void showEvent(QShowEvent *) override
    {
        // Requests made while hidden only stored their state, because both sync methods test
        // isVisible(); this is where they take effect.
        syncSpin();
        syncPulseTimer();
    }

    void hideEvent(QHideEvent *) override
    {
        // Neither animation costs anything while hidden, and showEvent starts again what is still
        // wanted.
        m_spin->stop();
        m_pulseTimer.stop();
    }

private:
    /// What the face shows; the cached pixmap is redrawn when it changes.
    struct FaceKey
    {
        QColor background;
        QColor border;
        QColor foreground;
        ConnectCentre centre = ConnectCentre::powerIcon;
        int digit = 0;
        QString title;
        QString subtitle;
        qreal ratio = 1;

        bool operator==(const FaceKey &) const = default;
    };

    QRect faceRect() const
    {
        // QRect::center() rounds down, to (99, 93) in a 200 by 188 widget. The + 1 makes up for
        // it: the face starts at (25, 19) and leaves equal margins on opposite sides.
        const QPoint centre = rect().center();
        return { centre.x() - 75 + 1, centre.y() - 75 + 1, 150, 150 };
    }

    double pulseValue() const
    {
        // Without a running timer the ring rests at its smallest. The test of the duration also
        // guards the modulo and the division below against 0.
        if (!m_pulseTimer.isActive() || m_pulseDuration <= 0)
            return 0;
        // With a duration of 1800, 2700 ms after the start gives 900 / 1800 = 0.5.
        return static_cast<double>(m_pulseClock.elapsed() % m_pulseDuration) / m_pulseDuration;
    }

    void syncPulseTimer()
    {
        // Nobody watches the pulse of a window in the background.
        const bool run = m_pulseOn && m_pulseDuration > 0 && isVisible()
            && QGuiApplication::applicationState() == Qt::ApplicationActive;
        // The clock restarts only with the timer, so a pulse that resumes begins at its smallest,
        // while repeated calls during a running pulse leave its phase alone.
        if (run && !m_pulseTimer.isActive()) {
            m_pulseClock.start();
            m_pulseTimer.start();
        } else if (!run) {
            m_pulseTimer.stop();
        }
    }

    /// Repaints the ring only: the square the ring reaches now, less the
    /// square inside the face and the settings button on top, as a few plain
    /// rectangles (an elliptic region would cost every widget beneath a clip of
    /// hundreds of spans, and the button would redraw its icon every frame).
    void updateHalo()
    {
        // When the pulse wraps round, the ring drops from nearly 103 to 75 in one frame. Taking
        // the larger of the old and new radius wipes the old edge, and the extra 1 covers its
        // antialiased rim.
        const QPointF centre = QRectF(rect()).center();
        // The ring of the frame before may have been the larger one.
        const double reach = std::max(m_lastHaloRadius, (150 + 56 * pulseValue()) / 2) + 1;
        m_lastHaloRadius = (150 + 56 * pulseValue()) / 2;
        QRegion halo(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach).toAlignedRect() & rect());
        // Leaves out a square 102 wide whose corners are 51 * 1.414, about 72, from the centre.
        // That is less than the face's radius of 75, so no visible part of the ring is skipped.
        halo -= QRegion(faceRect().adjusted(24, 24, -24, -24));
        for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                halo -= QRegion(child->geometry());
        }
        QWidget::update(halo);
    }

    // Returns the cached pixmap, drawing it first when anything in the key has changed. The
    // reference is to the member, so it shows the new face after a later redraw.
    const QPixmap &face()
    {
        // The key takes the shown colours, so each step of a crossfade draws a new face. The digit
        // counts as 0 unless it is on display, so a change of the hidden number causes no redraw,
        // and the pixel ratio is included for a move to another screen.
        const FaceKey key { m_shownBackground, m_shownBorder, m_foreground, m_centre,
            m_centre == ConnectCentre::digit ? m_digit : 0, m_title, m_subtitle, devicePixelRatioF() };
        if (!m_face.isNull() && key == m_faceKey)
            return m_face;
        m_faceKey = key;
        // The pixmap has 150 * ratio real pixels a side, 300 at ratio 2. With the ratio set before
        // painting starts, paintFace still works in units of 150.
        m_face = QPixmap(QSize(150, 150) * key.ratio);
        m_face.setDevicePixelRatio(key.ratio);
        m_face.fill(Qt::transparent);
        QPainter painter(&m_face);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFace(painter, QPointF(75, 75));
        ++m_faceRenders;
        return m_face;
    }

    /// The button, its centre content, title and subtitle around `centre`.
    void paintFace(QPainter &painter, QPointF centre) const
    {
        // The pen is 3 wide and centred on the outline, so the radius of 75 - 1.5 puts its outer
        // edge exactly on the pixmap's edge.
        QPen border(material::withOpacity(m_shownBorder, 0.5), 3);
        painter.setPen(border);
        painter.setBrush(m_shownBackground);
        painter.drawEllipse(centre, 75 - 1.5, 75 - 1.5);

        const QFont digitFont = dashboardFont(material::TextStyle::displaySmall, 700);
        // The height of the centre slot: 52 for an icon, the line height for a digit, 34 for the
        // spinner. paintSpinner repeats the 34 and must be changed with it.
        double centreHeight = 52;
        if (m_centre == ConnectCentre::digit)
            centreHeight = QFontMetricsF(digitFont).height();
        else if (m_centre == ConnectCentre::spinner)
            centreHeight = 34;
        const bool hasSubtitle = !m_subtitle.isEmpty();
        const QFont titleFont = fittedConnectFont(dashboardFont(material::TextStyle::titleMedium, 600), m_title, 116);
        QFont subtitleFont = dashboardFont(material::TextStyle::labelSmall, 500);
        subtitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        subtitleFont = fittedConnectFont(subtitleFont, m_subtitle, 116);
        const double titleHeight = QFontMetricsF(titleFont).height();
        // The 1 is a gap between title and subtitle. It is added to y again below and taken off
        // the height of the text box.
        const double subtitleHeight = hasSubtitle ? 1 + QFontMetricsF(subtitleFont).height() : 0;
        const double gap = hasSubtitle ? 4 : 6;
        const double total = centreHeight + gap + titleHeight + subtitleHeight;
        // The stack is centred as a whole. An icon with a title 24 high makes 52 + 6 + 24 = 82, so
        // it starts 41 above the centre.
        double y = centre.y() - total / 2;
        const QRectF centreBox(centre.x() - 58, y, 116, centreHeight);
        switch (m_centre) {
        case ConnectCentre::digit:
            painter.setPen(m_foreground);
            painter.setFont(digitFont);
            painter.drawText(centreBox, Qt::AlignCenter, QString::number(m_digit));
            break;
        case ConnectCentre::spinner:
            break; // drawn on every frame over the face
        case ConnectCentre::failedIcon:
        case ConnectCentre::powerIcon:
            // Takes 32 off each side of the 116 wide slot, which leaves a square of 52.
            material::Icons::paint(painter, centreBox.adjusted(32, 0, -32, 0),
                material::Icons::fromCodePoint(m_centre == ConnectCentre::failedIcon ? 0xF00E9 : 0xF00B8),
                m_foreground);
            break;
        }
        y += centreHeight + gap;
        painter.setPen(m_foreground);
        painter.setFont(titleFont);
        painter.drawText(QRectF(centre.x() - 58, y, 116, titleHeight), Qt::AlignCenter, m_title);
        y += titleHeight;
        if (hasSubtitle) {
            y += 1;
            painter.setPen(material::withOpacity(m_foreground, 0.88));
            painter.setFont(subtitleFont);
            painter.drawText(QRectF(centre.x() - 58, y, 116, subtitleHeight - 1), Qt::AlignCenter, m_subtitle);
        }
    }

    /// The progress ring in the centre slot, at the place paintFace leaves for it.
    void paintSpinner(QPainter &painter) const
    {
        // The title's font is worked out as in paintFace, because the ring's place depends on the
        // height of the title below it.
        const QFont titleFont = fittedConnectFont(dashboardFont(material::TextStyle::titleMedium, 600), m_title, 116);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const QPointF centre = QRectF(rect()).center();
        // Repeats paintFace's sum with the gap used when there is no subtitle. look() gives the
        // loading state none, so the two agree.
        const double y = centre.y() - (34 + 6 + titleHeight) / 2;
        // Half the pen's width inside the 34 wide slot on each side: 31 plus the 3 of the pen
        // fills it exactly.
        const QRectF ring(centre.x() - 17 + 1.5, y + 1.5, 31, 31);
        const double phase = m_spin->state() == QAbstractAnimation::Running ? m_spin->currentValue().toDouble() : 0;
        QPen pen(m_foreground, 3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign
        // therefore turns the three-quarter arc clockwise: phase 0.25 starts it at -90 degrees, or
        // -1440.
        painter.drawArc(ring, static_cast<int>(-phase * 360 * 16), 270 * 16);
    }

    void syncSpin()
    {
        // With the duration scale at 0 the arc stands still at phase 0. A spinner that already
        // turns is not started again, so repeated setContent calls do not make it jump.
        const bool spinning
            = m_centre == ConnectCentre::spinner && isVisible() && material::Motion::durationScale() > 0;
        if (spinning && m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
        else if (!spinning)
            m_spin->stop();
    }

    QVariantAnimation *m_decoration;
    QVariantAnimation *m_spin;
    QTimer m_pulseTimer;
    QElapsedTimer m_pulseClock;
    int m_pulseDuration = 0;
    // The colours come in three sets: the targets from setDecoration, the start of the running
    // fade, and the blend on screen. The foreground has a single value because it changes without
    // a fade.
    QColor m_background;
    QColor m_border;
    QColor m_foreground;
    QColor m_fromBackground;
    QColor m_fromBorder;
    QColor m_shownBackground;
    QColor m_shownBorder;
    bool m_pulseOn = false;
    ConnectCentre m_centre = ConnectCentre::powerIcon;
    int m_digit = 0;
    QString m_title;
    QString m_subtitle;
    QPixmap m_face;
    FaceKey m_faceKey;
    int m_faceRenders = 0;
    // Starts at the ring's largest radius, so the first update covers whatever an earlier paint
    // may have drawn.
    double m_lastHaloRadius = 103;
};

// One complete description of the button, worked out afresh by look() from the current flags.
// Nothing is carried over from the previous one, so a state cannot leave parts of itself behind.
struct ConnectButton::Look
{
    bool loading = false;
    bool loadFailed = false;
    bool skipped = false;
    bool pulsing = false;
    QString title;
    QString subtitle;
    QColor background;
    QColor foreground;
    QColor border;
    ConnectCentre centre = ConnectCentre::powerIcon;
};

// The child widgets must exist before the subscriptions: those with fireImmediately call applyLook
// from within this constructor, and that reaches the circle, the tip and the status line.
ConnectButton::ConnectButton(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_container(*services->container)
    , m_tip(new MelvoraConnectTipBubble([this] { dismissTip(); }, this))
    , m_circle(new ConnectCircle(this))
    , m_quickSettings(new material::IconButton(
          material::Icons::fromCodePoint(0xF36E), material::IconButtonVariant::tonal, m_circle))
    , m_statusLine(new QLabel(this))
{
    setObjectName(u"connectButton"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(8);
    layout->addWidget(m_tip, 0, Qt::AlignHCenter);
    layout->addWidget(m_circle, 0, Qt::AlignHCenter);
    layout->addWidget(m_statusLine);
    layout->addStretch(1);

    m_circle->onTap = [this] { tap(); };
    m_quickSettings->setGlyphSize(20);
    m_quickSettings->setObjectName(u"quickSettingsButton"_s);
    m_quickSettings->setToolTip(AppLocalizations::current().mvQuickSettingsTitle());
    m_quickSettings->adjustSize();
    // The settings button is a child of the circle outside any layout, so it is placed by hand in
    // the bottom right corner. adjustSize has to come first to give it its final size, and the
    // circle's fixed size keeps the place right.
    m_quickSettings->move(m_circle->width() - m_quickSettings->width(), m_circle->height() - m_quickSettings->height());
    connect(m_quickSettings, &QAbstractButton::clicked, this, [this] {
        if (m_services->showQuickSettings)
            m_services->showQuickSettings(this);
    });

    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setAlignment(Qt::AlignCenter);
    // The height is fixed, so the layout does not shift when the text appears or goes away.
    m_statusLine->setFixedHeight(20);
    m_statusLine->setFont(dashboardFont(material::TextStyle::bodySmall));
    m_statusLine->setObjectName(u"connectStatusLine"_s);

    // This subscription does not fire at once like the others, so the first value is read here,
    // before they build a look from it.
    m_hasProfile = !m_container.read(profilesProvider)->isEmpty();
    m_profilesSub = m_container.listenSelected(
        profilesProvider, [](const SharedList<Profile> &profiles) { return !profiles->isEmpty(); }, this,
        [this](bool has) {
            m_hasProfile = has;
            applyLook();
        });
    m_suspendSub = m_container.listen(
        suspendProvider, this,
        [this](bool suspended) {
            m_suspended = suspended;
            applyLook();
        },
        StateListen::fireImmediately);
    m_realTunSub = m_container.listen(
        realTunEnableProvider, this,
        [this](bool on) {
            m_realTun = on;
            applyLook();
        },
        StateListen::fireImmediately);
    m_systemProxySub = m_container.listenSelected(
        networkSettingProvider, [](const NetworkProps &props) { return props.systemProxy; }, this,
        [this](bool on) {
            m_systemProxy = on;
            applyLook();
        },
        StateListen::fireImmediately);
    // A traffic sample changes nothing but the speed in the status line, so the rest of the look
    // is not worked out again.
    m_trafficSub
        = m_container.listen(trafficsProvider, this, [this](const BoundedList<Traffic> &) { updateStatusLine(); });
    // The subscription's import has no container: its own signals say when
    // "Loading subscription…" or "Loading failed" starts or ends.
    if (m_services->watchImport)
        m_services->watchImport(this, [this] { applyLook(); });
    connect(&material::Theme::instance(), &material::Theme::changed, this, [this] { applyLook(false); });

    m_started = m_container.read(isStartProvider);
    // Fires at once, so a button created while already started goes through onStarted here. That
    // calls markTipSeen before tipSeen is asked below.
    m_startSub = m_container.listen(
        isStartProvider, this, [this](bool started) { onStarted(started); }, StateListen::fireImmediately);

    // The preference is at hand, so the tip is there from the first layout: a
    // tip shown a frame later makes the block taller only once the grid has
    // laid out again, and the frames between cut the circle and its settings
    // button off at the tile's edge.
    m_tipFlag = !(m_services->tipSeen && m_services->tipSeen());
    // Applied once more because the tip's flag was not yet set when the subscriptions fired.
    applyLook();
}

ConnectButton::~ConnectButton() = default;

void ConnectButton::onStarted(bool started)
{
    // The start has arrived, which turns a pending timeoutCheck into a no-op.
    if (started)
        m_awaitingStart = false;
    m_started = started;
    if (started) {
        dismissTip();
        // The tour is offered tourDelay after a start. Without a clock there is no timer, and so
        // no tour.
        if (m_services->clock) {
            m_tourTimer = m_services->clock->singleShot(tourDelay, [this] {
                if (m_services->maybeStartTour)
                    m_services->maybeStartTour(this);
            });
        }
    }
    applyLook();
}

void ConnectButton::dismissTip()
{
    // The look is refreshed only if the flag was up, but markTipSeen is called either way, so a
    // start that happens with no tip on show also counts as having seen it.
    if (m_tipFlag) {
        m_tipFlag = false;
        applyLook();
    }
    if (m_services->markTipSeen)
        m_services->markTipSeen();
}

// Works out title, colours and centre in three separate chains, each with its own order of
// precedence, so a new state has to be placed in all three.
ConnectButton::Look ConnectButton::look() const
{
    const AppLocalizations texts = AppLocalizations::current();
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    const bool importing = m_services->importing && m_services->importing();
    const bool importFailed = m_services->importFailed && m_services->importFailed();
    Look l;
    // Import states matter only while there is no profile. With one present, a running or failed
    // import leaves the button as it is, and loading wins over a failure.
    l.loading = importing && !m_hasProfile;
    l.loadFailed = importFailed && !m_hasProfile && !l.loading;
    l.skipped = m_started && m_suspended;
    // The ring invites a tap, so it rests once connected, during the countdown and while an import
    // is loading or has failed.
    l.pulsing = !m_started && !m_countdown && !l.loading && !l.loadFailed;

    if (!m_hasProfile && l.loading)
        l.title = texts.mvLoadingSubscription();
    else if (!m_hasProfile && l.loadFailed)
        l.title = texts.mvLoadFailedTapRetry();
    else if (!m_hasProfile)
        l.title = texts.mvTapToActivate();
    else if (l.skipped)
        l.title = texts.mvAccelerationSkipped();
    else if (m_started) {
        l.title = texts.mvConnected();
        // The last branch covers the system proxy alone as well as neither switch being on.
        if (m_realTun && m_systemProxy)
            l.subtitle = texts.mvConnModeBoth();
        else if (m_realTun)
            l.subtitle = texts.mvConnModeEnhanced();
        else
            l.subtitle = texts.mvConnModeCompat();
    } else if (m_countdown)
        l.title = texts.mvStarting();
    else
        l.title = texts.mvTurnOnMelvora();

    // Skipped implies started, so it has to be tested first or the connected colours would hide
    // it.
    if (l.skipped) {
        l.background = QColor::fromRgba(DashboardColors::warning);
        l.foreground = Qt::white;
        l.border = QColor::fromRgba(DashboardColors::warning);
    } else if (m_started) {
        l.background = QColor::fromRgba(DashboardColors::success);
        l.foreground = Qt::white;
        l.border = QColor::fromRgba(DashboardColors::success);
    } else if (m_countdown) {
        l.background = QColor::fromRgb(scheme.primary);
        l.foreground = QColor::fromRgb(scheme.onPrimary);
        l.border = QColor::fromRgb(scheme.primary);
    } else {
        // White in a light theme; a white disk in a dark one glares and leaves
        // the pale dark-theme primary unreadable, so it takes a raised surface.
        l.background = QColor::fromRgb(
            material::Theme::instance().isDark() ? scheme.surfaceContainerHighest : scheme.surfaceContainerLowest);
        l.foreground = QColor::fromRgb(scheme.primary);
        l.border = QColor::fromRgb(scheme.primary);
    }

    // The countdown is tested before the started state plays any part here, so when the start
    // arrives early the digits run on over the connected colours until they end.
    if (m_countdown && m_countdownValue > 0)
        l.centre = ConnectCentre::digit;
    else if (m_countdown || l.loading)
        l.centre = ConnectCentre::spinner;
    else if (l.loadFailed)
        l.centre = ConnectCentre::failedIcon;
    else
        l.centre = ConnectCentre::powerIcon;
    return l;
}

// Called after each change of a flag. Repeating it with nothing changed is cheap: the circle keeps
// its cached face and a running fade goes on.
void ConnectButton::applyLook(bool crossfade)
{
    const Look l = look();
    m_circle->setDecoration(l.background, l.foreground, l.border, crossfade);
    m_circle->setContent(l.centre, m_countdownValue, l.title, l.subtitle);
    m_tip->setVisible(isTipShown());
    // m_pulsing holds what was last asked for, so the deferred call is made only when the answer
    // changes.
    if (l.pulsing != m_pulsing) {
        m_pulsing = l.pulsing;
        // Started or stopped once the current frame is done.
        QTimer::singleShot(0, this, [this] { syncPulse(); });
    }
    updateStatusLine();
}

void ConnectButton::syncPulse()
{
    // Asks look() again and not m_pulsing or a captured value, so if the state flipped twice
    // before the event loop came round, each pending call applies the latest one.
    m_circle->setPulsing(look().pulsing);
}

void ConnectButton::updateStatusLine()
{
    const bool skipped = m_started && m_suspended;
    // Stays empty while not started, which blanks the line.
    QString text;
    QColor color = dashboardColor(&material::ColorScheme::onSurfaceVariant);
    if (skipped) {
        text = AppLocalizations::current().mvNetworkSkippedDirect();
        color = QColor::fromRgba(DashboardColors::warning);
    } else if (m_started) {
        const BoundedList<Traffic> samples = m_container.read(trafficsProvider);
        // last() needs a non-empty list. Before the first sample a default Traffic provides the
        // speed text.
        const Traffic last = samples.isEmpty() ? Traffic {} : samples.last();
        text = AppLocalizations::current().mvTapToDisconnectWith(last.speedText());
    }
    // Samples arrive often, and setting an equal text would only cause needless work in the label.
    if (m_statusLine->text() != text)
        m_statusLine->setText(text);
    setTextColor(m_statusLine, color);
}

// The flag says the tip has not been dismissed; the other conditions hide it for a while without
// using it up, so it can return after a countdown that led to no start.
bool ConnectButton::isTipShown() const
{
    return m_tipFlag && m_hasProfile && !m_started && !m_countdown;
}

QString ConnectButton::title() const
{
    return m_circle->title();
}

QString ConnectButton::subtitle() const
{
    return m_circle->subtitle();
}

QString ConnectButton::statusLine() const
{
    return m_statusLine->text();
}

QColor ConnectButton::background() const
{
    return m_circle->background();
}

QColor ConnectButton::shownBackground() const
{
    return m_circle->shownBackground();
}

QColor ConnectButton::foreground() const
{
    return m_circle->foreground();
}

bool ConnectButton::isPulseAnimating() const
{
    return m_circle->pulseRunning();
}

int ConnectButton::faceRenders() const
{
    return m_circle->faceRenders();
}

// Does one of five things: nothing during an import, a retry after a failed one, onboarding
// without a profile, a disconnect when started, or else a new start. A tap during the countdown
// takes the last path, so it begins again at 3 and does not cancel.
void ConnectButton::tap()
{
    const bool hasProfile = m_hasProfile;
    if (!hasProfile) {
        const bool importing = m_services->importing && m_services->importing();
        const bool importFailed = m_services->importFailed && m_services->importFailed();
        if (importing)
            return;
        if (importFailed) {
            if (m_services->importSubscription)
                m_services->importSubscription();
            return;
        }
        if (m_services->showOnboarding)
            m_services->showOnboarding(this);
        return;
    }
    if (m_started) {
        m_countdownTimer.reset();
        // The timeout's timer may still be pending; with this flag down it finds nothing to
        // report.
        m_awaitingStart = false;
        if (m_countdown) {
            m_countdown = false;
            m_countdownValue = 0;
            applyLook();
        }
        toggle(false);
        return;
    }
    m_awaitingStart = true;
    // Kept so that timeoutCheck can tell a failure of this attempt from an earlier one. Without a
    // clock it stays empty and that comparison is skipped.
    m_tappedAt = m_services->clock ? std::optional(m_services->clock->now()) : std::nullopt;
    m_countdown = true;
    m_countdownValue = 3;
    // Shows the countdown before the request is made, so the button answers at once although
    // toggle goes through a debouncer.
    applyLook();
    toggle(true);
    m_countdownTimer.reset();
    if (m_services->clock) {
        m_countdownTimer = m_services->clock->repeating(countdownStep, [this] { countdownTick(); });
        m_timeoutTimer = m_services->clock->singleShot(timeoutDelay, [this] { timeoutCheck(); });
    }
}

void ConnectButton::countdownTick()
{
    // Shows 3, 2 and 1 for one step each, then ends on the third tick. If the start has not
    // arrived by then, the button returns to its idle look while m_awaitingStart keeps waiting for
    // the timeout.
    if (m_countdownValue > 1) {
        --m_countdownValue;
    } else {
        m_countdownTimer.reset();
        m_countdown = false;
    }
    applyLook();
}

void ConnectButton::timeoutCheck()
{
    // Passes only if the start asked for neither arrived nor was called off by a disconnect.
    if (!m_awaitingStart || m_started)
        return;
    m_awaitingStart = false;
    if (m_countdown) {
        m_countdown = false;
        m_countdownValue = 0;
        m_countdownTimer.reset();
    }
    applyLook();
    // A tunnel conflict less than conflictQuiet ago suppresses the message. The look has already
    // been reset above, so the button does not stay in its countdown.
    if (m_services->lastTunnelConflictAt && m_services->clock) {
        const auto conflict = m_services->lastTunnelConflictAt();
        if (conflict && conflict->msecsTo(m_services->clock->now()) < conflictQuiet.count())
            return;
    }
    // A start that failed for a reason already told is no time-out.
    if (m_services->lastStartFailureAt && m_tappedAt) {
        // A failure at or after the tap belongs to this attempt. An older one, left from an
        // earlier try, does not silence the message.
        const auto failed = m_services->lastStartFailureAt();
        if (failed && *failed >= *m_tappedAt)
            return;
    }
    if (m_services->showNotifier)
        m_services->showNotifier(AppLocalizations::current().mvConnectTimeoutTryAnotherRoute());
}

void ConnectButton::toggle(bool start)
{
    if (start) {
        // The switch is changed right away and not inside the debounced call, so the configuration
        // is in place by the time updateStatus runs.
        const bool tunOn = m_container.read(patchClashConfigProvider).tun.enable;
        const bool systemProxy = m_container.read(networkSettingProvider).systemProxy;
        // Connecting always needs a way to carry traffic.
        if (!tunOn && !systemProxy) {
            m_container.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
                config.tun.enable = true;
                return config;
            });
        }
    }
    // Start and stop requests share one key, made from the container and the tag. The callback
    // captures a copy of updateStatus and a pointer to the container instead of this, so it can
    // run after the button is gone, but the container must still exist then.
    if (!m_services->debouncer)
        return;
    // The request belongs to the client, not to the button: a user who taps
    // and leaves Home at once takes the button with the page.
    m_services->debouncer->call(
        &m_container, FunctionKey(FunctionTag::updateStatus),
        [updateStatus = m_services->updateStatus, container = &m_container, start] {
            // initProvider is read when the call runs, not at the tap, so a change during the
            // delay is taken into account.
            if (updateStatus)
                updateStatus(start, !container->read(initProvider));
        },
        statusDebounce);
}
