/*
 * Draws a text field's container, label, icons and supporting text, and hosts the child input that
 * holds the text: a QLineEdit, or a QPlainTextEdit once the line range goes above one. Setters
 * store state, then lay out the children, announce a new size where the height may differ, and
 * repaint. Text and focus changes lead to updateLabelState(), which moves m_labelProgress between
 * 0 and 1, and paintEvent() derives the label's size, place and border gap from that value. In
 * multi-line use, text and width changes also lead to updateVisibleLines(), which sets the height.
 * Code that needs the text or the focus goes through text() and input(), which pick the input in
 * use.
 */
#include "controls/TextField.h"

#include "controls/IconButton.h"
#include "internal/TextFit.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // Height of the box with one line of text; boxHeight() adds a line spacing for each
        // further line.
        constexpr int containerHeight = 56;
        constexpr int sidePadding = 16;
        constexpr int fieldIconPx = 24;
        constexpr int iconSlot = 48;
        constexpr int supportingGap = 4;
    }

    TextField::TextField(QWidget *parent)
        : QWidget(parent)
        , m_edit(new QLineEdit(this))
        , m_labelAnimation(new QVariantAnimation(this))
    {
        // Asks Qt for the HoverEnter and HoverLeave events on which event() repaints.
        setAttribute(Qt::WA_Hover);
        // The fixed vertical policy ties the height to sizeHint(), so whatever changes the height
        // must call updateGeometry() or the parent layout keeps the old one.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Focus given to the field lands in the input; setLineRange() moves the proxy when it
        // swaps inputs.
        setFocusProxy(m_edit);
        setCursor(Qt::IBeamCursor);

        // The application style draws no panel for it: the field paints its container.
        m_edit->setProperty("materialInner", true);
        m_edit->setObjectName(u"textFieldLineEdit"_s);
        m_edit->setFrame(false);
        m_edit->setFont(TypeScale::font(TextStyle::bodyLarge));
        m_edit->installEventFilter(this);
        // Runs for typing and for setText() alike, so the label starts an animation in both cases;
        // setText() ends it afterwards.
        connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
            updateLabelState(true);
            emit textChanged(text);
        });
        connect(m_edit, &QLineEdit::textEdited, this, &TextField::textEdited);
        connect(m_edit, &QLineEdit::returnPressed, this, &TextField::submitted);

        m_labelAnimation->setEasingCurve(Easing::standard());
        // Each animation step only stores the progress and repaints; no child moves, since the
        // label is painted and not a widget.
        connect(m_labelAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_labelProgress = value.toReal();
            update();
        });
        layoutChildren();
    }

    TextField::TextField(const QString &label, TextFieldVariant variant, QWidget *parent)
        : TextField(parent)
    {
        m_variant = variant;
        setLabel(label);
    }

    // The input in use owns the text, so there is no copy in the field to keep in step.
    QString TextField::text() const
    {
        return m_multi && isMultiLine() ? m_multi->toPlainText() : m_edit->text();
    }

    void TextField::setText(const QString &text)
    {
        if (m_multi && isMultiLine()) {
            // Holds back the handler while the document is replaced, then calls it once by hand,
            // so the length limit, line count and textChanged are dealt with a single time.
            m_settingText = true;
            m_multi->setPlainText(text);
            m_settingText = false;
            onMultiTextChanged();
        } else {
            m_edit->setText(text);
        }
        // The change handlers have just asked for an animated label. This second call stops that
        // animation and jumps to the end, so text set from code shows its label in place at once.
        updateLabelState(false);
    }

    QWidget *TextField::input() const
    {
        if (m_multi && isMultiLine())
            return m_multi;
        return m_edit;
    }

    void TextField::setLineRange(int minLines, int maxLines)
    {
        // Keeps 1 <= low <= high, which std::clamp in updateVisibleLines() relies on. A range of
        // (0, 0) becomes (1, 1), and (5, 2) becomes (5, 5), which is multi-line.
        const int low = std::max(1, minLines);
        const int high = std::max(low, maxLines);
        // Must be read before m_maxLines changes: text() chooses the input by isMultiLine() and
        // would otherwise ask the one being switched to.
        const QString current = text();
        const bool wasMulti = isMultiLine();
        m_minLines = low;
        m_maxLines = high;
        // Created on first need and then kept, only hidden, when the field goes back to one line.
        if (isMultiLine() && !m_multi) {
            m_multi = new QPlainTextEdit(this);
            m_multi->setProperty("materialInner", true);
            m_multi->setObjectName(u"textFieldPlainTextEdit"_s);
            m_multi->setFrameShape(QFrame::NoFrame);
            m_multi->setFont(TypeScale::font(TextStyle::bodyLarge));
            // With no margin the text starts at the widget's edge, and a height of whole line
            // spacings holds just that many lines.
            m_multi->document()->setDocumentMargin(0);
            m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // Tab leaves the field as it does in a line edit, instead of inserting a tab
            // character.
            m_multi->setTabChangesFocus(true);
            // Both backgrounds stay unpainted so that the container drawn by paintEvent() shows
            // through.
            m_multi->viewport()->setAutoFillBackground(false);
            m_multi->setAutoFillBackground(false);
            // Until now the line edit alone held the read-only state; setReadOnly() updates both
            // from here on.
            m_multi->setReadOnly(m_edit->isReadOnly());
            m_multi->installEventFilter(this);
            connect(m_multi, &QPlainTextEdit::textChanged, this, &TextField::onMultiTextChanged);
        }
        if (isMultiLine() != wasMulti || (m_multi && isMultiLine() && m_multi->isHidden())) {
            if (isMultiLine()) {
                m_edit->hide();
                m_multi->show();
                // The proxy has to change before setText(), which reaches input()->hasFocus()
                // through the label state, and so that later focus requests do not go to the
                // hidden input.
                setFocusProxy(m_multi);
                setText(current);
            } else {
                if (m_multi)
                    m_multi->hide();
                m_edit->show();
                setFocusProxy(m_edit);
                // One line cannot hold line breaks.
                setText(QString(current).replace(u'\n', u' '));
            }
        }
        updatePlaceholder();
        updateVisibleLines();
        // Needed even if the line count stayed the same, when updateVisibleLines() returns early:
        // the scroll bar policy also depends on m_maxLines.
        layoutChildren();
        updateGeometry();
        update();
    }

    // Applies the length limit, then the height, then the label, and reports the text last, so
    // listeners of textChanged see a field already up to date.
    void TextField::onMultiTextChanged()
    {
        if (m_settingText)
            return;
        QString value = m_multi->toPlainText();
        if (m_maxLength >= 0 && value.size() > m_maxLength) {
            // The multi-line input has no length limit of its own.
            value.truncate(m_maxLength);
            // Replacing the text fires textChanged again; the flag makes that nested call return
            // at once.
            m_settingText = true;
            m_multi->setPlainText(value);
            // setPlainText() puts the cursor at the start. With a limit of 5, typing a sixth
            // letter at the end leaves five letters and the cursor after the fifth.
            m_multi->moveCursor(QTextCursor::End);
            m_settingText = false;
        }
        updateVisibleLines();
        updateLabelState(true);
        emit textChanged(value);
        if (m_multi->hasFocus())
            emit textEdited(value);
    }

    // Counts lines as wrapped at the current viewport width by laying out each paragraph anew.
    // "ab", an empty line and "cd" give 3 when each fits the width; if "ab" wrapped once, the
    // result would be 4.
    int TextField::contentLines() const
    {
        if (!m_multi)
            return 1;
        const int width = m_multi->viewport()->width();
        const QFont font = m_multi->font();
        QTextOption option;
        // Breaks between words where possible and inside a word that is wider than the line, so
        // one long word still adds to the count.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        int lines = 0;
        for (const QString &paragraph : m_multi->toPlainText().split(u'\n')) {
            // An empty paragraph still takes up a line. Without a usable width nothing can be
            // wrapped, so each paragraph counts as one.
            if (paragraph.isEmpty() || width <= 0) {
                ++lines;
                continue;
            }
            QTextLayout layout(paragraph, font);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                ++lines;
            }
            layout.endLayout();
        }
        return std::max(1, lines);
    }

    // Turns the content's line count into the shown count and resizes the field if it differs.
    // With a range of 2 to 5, one line of text shows 2 and nine lines show 5.
    void TextField::updateVisibleLines()
    {
        const int lines = isMultiLine() ? std::clamp(contentLines(), m_minLines, m_maxLines) : 1;
        // Also ends the cycle with layoutChildren(), which can queue another call here when the
        // viewport width changes.
        if (lines == m_visibleLines)
            return;
        m_visibleLines = lines;
        layoutChildren();
        updateGeometry();
        update();
    }

    int TextField::boxHeight() const
    {
        if (!m_multi || !isMultiLine())
            return containerHeight;
        // The first line is already part of the container height: 3 lines at a spacing of 20 give
        // 56 + 2 * 20 = 96.
        return containerHeight + (m_visibleLines - 1) * QFontMetrics(m_multi->font()).lineSpacing();
    }

    void TextField::setLabel(const QString &label)
    {
        m_label = label;
        // An empty label counts as floated, so removing the label also lets the placeholder show
        // in an empty, unfocused field.
        updateLabelState(false);
        layoutChildren();
        updateGeometry();
        update();
    }

    void TextField::setPlaceholderText(const QString &text)
    {
        m_placeholder = text;
        updatePlaceholder();
    }

    void TextField::setVariant(TextFieldVariant variant)
    {
        m_variant = variant;
        layoutChildren();
        updateGeometry();
        update();
    }

    void TextField::setLeadingIcon(std::optional<Icon> icon)
    {
        m_leadingIcon = icon;
        layoutChildren();
        update();
    }

    void TextField::setTrailingIcon(std::optional<Icon> icon)
    {
        m_trailingIcon = icon;
        // In password mode an empty icon leaves the button in place, because it is what shows and
        // hides the text.
        if (!icon && !m_password) {
            delete m_trailingButton;
            m_trailingButton = nullptr;
        } else if (icon) {
            if (!m_trailingButton) {
                m_trailingButton = new IconButton(*icon, IconButtonVariant::standard, this);
                m_trailingButton->setObjectName(u"textFieldTrailingButton"_s);
                // A click on the button leaves the focus in the input, so the label stays afloat
                // and typing can go on.
                m_trailingButton->setFocusPolicy(Qt::NoFocus);
                // A child added to a parent that is already visible stays hidden until it is shown
                // explicitly.
                m_trailingButton->show();
                connect(m_trailingButton, &IconButton::clicked, this, [this] {
                    if (m_password) {
                        // The state before the click: if the text was hidden it is now shown, and
                        // the glyph changes along with it. The mode is checked at click time, so
                        // one connection serves ordinary and password buttons.
                        const bool hidden = m_edit->echoMode() == QLineEdit::Password;
                        m_edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
                        m_trailingButton->setGlyph(hidden ? Icon::visibilityOff : Icon::visibility);
                    }
                    emit trailingIconClicked();
                });
            }
            m_trailingButton->setGlyph(*icon);
        }
        layoutChildren();
        update();
    }

    void TextField::setPasswordMode(bool password)
    {
        // Set before setTrailingIcon(), which deletes the button on an empty icon only when
        // m_password is already false.
        m_password = password;
        m_edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
        setTrailingIcon(password ? std::optional<Icon>(Icon::visibility) : std::nullopt);
    }

    bool TextField::isPasswordHidden() const
    {
        return m_edit->echoMode() == QLineEdit::Password;
    }

    void TextField::setSupportingText(const QString &text)
    {
        m_supporting = text;
        updateGeometry();
        update();
    }

    void TextField::setErrorText(const QString &text)
    {
        m_error = text;
        // The first error on a field without supporting text adds a row below the box, so the size
        // hint grows; with supporting text the row is already there and only its content changes.
        updateGeometry();
        update();
    }

    void TextField::setReadOnly(bool readOnly)
    {
        m_edit->setReadOnly(readOnly);
        if (m_multi)
            m_multi->setReadOnly(readOnly);
    }

    void TextField::setMaxLength(int length)
    {
        m_maxLength = length;
        m_edit->setMaxLength(length);
        // Applies a lowered limit to the text already in the multi-line input, which would
        // otherwise be cut only at the next edit.
        if (m_multi && isMultiLine())
            onMultiTextChanged();
    }

    int TextField::topInset() const
    {
        // The outlined label floats onto the top border; keep room for its upper half.
        return m_variant == TextFieldVariant::outlined && !m_label.isEmpty() ? 8 : 0;
    }

    // The row below the box exists only while there is a supporting or an error text. If
    // bodySmall's line height is 16, it takes 4 + 16 = 20.
    int TextField::supportingHeight() const
    {
        if (m_supporting.isEmpty() && m_error.isEmpty())
            return 0;
        return supportingGap + TypeScale::lineHeight(TextStyle::bodySmall);
    }

    QSize TextField::sizeHint() const
    {
        // An outlined field with a label, one line and no text below asks for 8 + 56 + 0 = 64 in
        // height.
        return { 280, topInset() + boxHeight() + supportingHeight() };
    }

    QSize TextField::minimumSizeHint() const
    {
        return { 120, topInset() + boxHeight() + supportingHeight() };
    }

    QRectF TextField::containerRect() const
    {
        // The half-pixel inset centres a one-pixel border line on whole pixels, which keeps it
        // sharp under antialiasing.
        return QRectF(0.5, topInset() + 0.5, width() - 1.0, boxHeight() - 1.0);
    }

    bool TextField::labelShouldFloat() const
    {
        return input()->hasFocus() || !text().isEmpty();
    }

    // Starts or skips the label's move towards its target. The placeholder is refreshed before the
    // early return, since it can change while the label stays put.
    void TextField::updateLabelState(bool animate)
    {
        const qreal target = labelShouldFloat() || m_label.isEmpty() ? 1.0 : 0.0;
        updatePlaceholder();
        // qFuzzyCompare cannot compare against zero, hence the shift by 1. A running animation
        // never counts as settled, as it may be passing this value on its way to the other end.
        if (qFuzzyCompare(m_labelProgress + 1.0, target + 1.0)
            && m_labelAnimation->state() != QAbstractAnimation::Running)
            return;
        m_labelAnimation->stop();
        const int duration = Motion::scaled(std::chrono::milliseconds(150));
        // Jumps when nobody could see the motion or when the scaled duration leaves no time for
        // it.
        if (!animate || !isVisible() || duration <= 0) {
            m_labelProgress = target;
            update();
            return;
        }
        m_labelAnimation->setDuration(duration);
        // Starting from the current progress lets a reversal midway, such as focus gained and lost
        // quickly, turn back without a jump.
        m_labelAnimation->setStartValue(m_labelProgress);
        m_labelAnimation->setEndValue(target);
        m_labelAnimation->start();
    }

    void TextField::updatePlaceholder()
    {
        // The resting label takes the placeholder's place.
        const QString shown = m_label.isEmpty() || labelShouldFloat() ? m_placeholder : QString();
        m_edit->setPlaceholderText(shown);
        if (m_multi)
            m_multi->setPlaceholderText(shown);
    }

    // Places the input and trailing button within the box, mirrored for right-to-left. The painted
    // leading icon and label use the same start offset in paintEvent(), so the two must change
    // together.
    void TextField::layoutChildren()
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // With a leading icon the text starts at 12 + 24 + 16 = 52, otherwise at 16.
        const int start = m_leadingIcon ? 12 + fieldIconPx + 16 : sidePadding;
        const int end = m_trailingButton ? iconSlot + 4 : sidePadding;
        const int inputHeight = 24;
        // Centres the input in the first line's box: 16 below the top inset. A filled field with a
        // label uses 24 instead, leaving the space above to the floated label, whose centre is at
        // 16.
        int y = topInset() + (containerHeight - inputHeight) / 2;
        if (m_variant == TextFieldVariant::filled && !m_label.isEmpty())
            y = 24;
        const int w = std::max(0, width() - start - end);
        m_edit->setGeometry(rtl ? end : start, y, w, inputHeight);
        if (m_multi && isMultiLine()) {
            const int lineStep = QFontMetrics(m_multi->font()).lineSpacing();
            // Centres the first text line in the 24-pixel slot a line edit would fill: a spacing
            // of 20 moves it down by 2.
            const int firstLine = std::max(0, (inputHeight - lineStep) / 2);
            const int oldWidth = m_multi->viewport()->width();
            // The field grows with its text; a scroll bar only once it cannot.
            m_multi->setVerticalScrollBarPolicy(
                m_visibleLines < m_maxLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
            m_multi->setGeometry(rtl ? end : start, y + firstLine, w, m_visibleLines * lineStep);
            // A scroll bar or a resize alters the wrapping width and thus the line count. The
            // recount is queued because updateVisibleLines() itself calls this method and would
            // otherwise re-enter it halfway through.
            if (m_multi->viewport()->width() != oldWidth)
                QMetaObject::invokeMethod(this, &TextField::updateVisibleLines, Qt::QueuedConnection);
        }
        if (m_trailingButton) {
            const QSize hint = m_trailingButton->sizeHint();
            const int x = rtl ? 4 : width() - 4 - hint.width();
            m_trailingButton->setGeometry(
                x, topInset() + (containerHeight - hint.height()) / 2, hint.width(), hint.height());
        }
    }

    void TextField::resizeEvent(QResizeEvent *event)
    {
        QWidget::resizeEvent(event);
        layoutChildren();
    }

    // Presses on the container outside the input, such as on the leading icon or the label's
    // space, still put the focus into the input.
    void TextField::mousePressEvent(QMouseEvent *event)
    {
        if (event->button() == Qt::LeftButton && input()->isEnabled()) {
            input()->setFocus(Qt::MouseFocusReason);
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

    bool TextField::event(QEvent *event)
    {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::EnabledChange:
            update();
            break;
        case QEvent::LayoutDirectionChange:
            layoutChildren();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

    // The inputs are separate widgets, so their focus changes reach the field only through this
    // filter. Qt has already switched the focus widget when it sends these events, so hasFocus()
    // gives the new state.
    bool TextField::eventFilter(QObject *watched, QEvent *event)
    {
        if ((watched == m_edit || watched == m_multi)
            && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            updateLabelState(true);
            update();
        }
        if (watched == m_multi && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && key->modifiers().testFlag(Qt::ControlModifier)) {
                emit submitted();
                // Consumes the key so that the text edit does not handle it too; Enter without
                // Ctrl passes on and inserts a newline.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void TextField::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const bool focused = input()->hasFocus();
        const bool hovered = underMouse();
        const bool error = hasError();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QColor disabled = withOpacity(s.onSurface, StateOpacity::disabledContent);

        // The first match wins: error over focus, focus over hover, hover over the variant's
        // resting colour. The disabled colours below replace whichever was chosen.
        QColor indicator = error                      ? QColor::fromRgb(s.error)
            : focused                                 ? QColor::fromRgb(s.primary)
            : hovered                                 ? QColor::fromRgb(s.onSurface)
            : m_variant == TextFieldVariant::outlined ? QColor::fromRgb(s.outline)
                                                      : QColor::fromRgb(s.onSurfaceVariant);
        QColor labelColor = error ? QColor::fromRgb(s.error)
            : focused             ? QColor::fromRgb(s.primary)
                                  : QColor::fromRgb(s.onSurfaceVariant);
        if (!enabled) {
            indicator = withOpacity(s.onSurface, StateOpacity::disabledContainer);
            labelColor = disabled;
        }
        const qreal indicatorWidth = (focused && enabled) ? 2.0 : 1.0;

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = containerRect();

        // Label geometry: resting inside the field, floating above the text.
        const QFont restFont = TypeScale::font(TextStyle::bodyLarge);
        const QFont floatFont = TypeScale::font(TextStyle::bodySmall);
        const qreal t = m_labelProgress;
        // The sizes are blended in pixels, so both fonts must be set in pixels; QFont::pixelSize()
        // gives -1 for a font set in points.
        const qreal restSize = restFont.pixelSize();
        const qreal floatSize = floatFont.pixelSize();
        QFont labelFont = restFont;
        labelFont.setPixelSize(qRound(restSize + (floatSize - restSize) * t));
        const qreal labelStart = m_leadingIcon ? 12 + fieldIconPx + 16 : sidePadding;
        const qreal floatStart = m_variant == TextFieldVariant::outlined ? sidePadding : labelStart;
        // An outlined label with a leading icon slides from 52 to 16, so it is at 34 halfway; a
        // filled one keeps its start.
        const qreal labelX = labelStart + (floatStart - labelStart) * t;
        const qreal top = topInset();
        const qreal restY = top + containerHeight / 2.0;
        const qreal floatY = m_variant == TextFieldVariant::outlined ? top : 16.0;
        // An outlined label with an inset of 8 moves its centre from 36 up to 8, onto the border,
        // passing 22 halfway.
        const qreal labelCentreY = restY + (floatY - restY) * t;
        const qreal labelWidth = QFontMetricsF(labelFont).horizontalAdvance(m_label);
        // Flips a span for right-to-left: at a width of 280, a 24-wide icon at 12 moves to 280 -
        // 12 - 24 = 244.
        const auto mirrorX = [&](qreal x, qreal w) { return rtl ? width() - x - w : x; };

        if (m_variant == TextFieldVariant::filled) {
            QPainterPath shape;
            shape.moveTo(box.left(), box.bottom());
            shape.lineTo(box.left(), box.top() + 4);
            shape.quadTo(box.left(), box.top(), box.left() + 4, box.top());
            shape.lineTo(box.right() - 4, box.top());
            shape.quadTo(box.right(), box.top(), box.right(), box.top() + 4);
            shape.lineTo(box.right(), box.bottom());
            shape.closeSubpath();
            QColor fill = enabled ? QColor::fromRgb(s.surfaceContainerHighest) : withOpacity(s.onSurface, 0.04);
            p.fillPath(shape, fill);
            if (hovered && enabled)
                p.fillPath(shape, withOpacity(s.onSurface, StateOpacity::hover));
            p.fillRect(QRectF(box.left(), box.bottom() - indicatorWidth, box.width(), indicatorWidth), indicator);
        } else {
            QPainterPath outline;
            const qreal inset = indicatorWidth / 2.0;
            // Moves a thicker pen inwards so the outer edge stays put: a width of 1 adjusts by 0,
            // a width of 2 by 0.5, and both strokes begin at the widget's edge.
            outline.addRoundedRect(box.adjusted(inset - 0.5, inset - 0.5, -inset + 0.5, -inset + 0.5), 4, 4);
            p.save();
            if (!m_label.isEmpty() && t > 0) {
                // Cut the border behind the floating label.
                QPainterPath clip;
                clip.addRect(QRectF(rect()).adjusted(-2, -2, 2, 2));
                QPainterPath notch;
                // The gap opens with the label: for a label 60 wide it is 34 halfway and 68 at the
                // end, with 4 to spare on either side.
                const qreal notchWidth = (labelWidth + 8) * t;
                notch.addRect(QRectF(mirrorX(labelX - 4, notchWidth), top - 3, notchWidth, 6));
                p.setClipPath(clip.subtracted(notch));
            }
            p.setPen(QPen(indicator, indicatorWidth));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outline);
            p.restore();
        }

        if (m_leadingIcon) {
            const QRectF r(
                mirrorX(12, fieldIconPx), top + (containerHeight - fieldIconPx) / 2.0, fieldIconPx, fieldIconPx);
            Icons::paint(p, r, *m_leadingIcon, enabled ? QColor::fromRgb(s.onSurfaceVariant) : disabled);
        }
        // A trailing button occupies this corner, so with one the error shows only in the colours
        // and the text below.
        if (error && !m_trailingButton) {
            const QRectF r(mirrorX(width() - 12 - fieldIconPx, fieldIconPx),
                top + (containerHeight - fieldIconPx) / 2.0, fieldIconPx, fieldIconPx);
            Icons::paint(p, r, Icon::error, QColor::fromRgb(s.error));
        }

        if (!m_label.isEmpty()) {
            p.setFont(labelFont);
            p.setPen(labelColor);
            const qreal lineHeight = QFontMetricsF(labelFont).height();
            const qreal maxWidth = std::max<qreal>(0, width() - labelX - sidePadding);
            const QString shown = fitText(QFontMetricsF(labelFont), m_label, maxWidth);
            p.drawText(QRectF(mirrorX(labelX, maxWidth), labelCentreY - lineHeight / 2, maxWidth, lineHeight),
                Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown);
        }

        if (const int extra = supportingHeight(); extra > 0) {
            const QFont font = TypeScale::font(TextStyle::bodySmall);
            p.setFont(font);
            p.setPen(error ? QColor::fromRgb(s.error) : (enabled ? QColor::fromRgb(s.onSurfaceVariant) : disabled));
            // Needs no mirroring because the padding is equal on both sides; only the alignment
            // flips.
            const QRectF r(sidePadding, top + boxHeight() + supportingGap, width() - 2 * sidePadding,
                TypeScale::lineHeight(TextStyle::bodySmall));
            p.drawText(r, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                QFontMetricsF(font).elidedText(error ? m_error : m_supporting, Qt::ElideRight, r.width()));
        }
    }
}
