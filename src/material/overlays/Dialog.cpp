/*
 * Builds a centred panel from a column of optional parts, with a row of buttons at the bottom.
 * Each part starts hidden and is shown by its setter once it has something to show, so unused
 * parts take no room in the column. The panel opens and closes as a picture: the base class paints
 * a snapshot scaled by snapshotTransform, while layoutSurface gives the real surface the same
 * place in every frame. A button press ends in dismiss with the result stored for that button.
 */
#include "overlays/Dialog.h"

#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "overlays/OverlaySurface.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace material
{
    Dialog::Dialog(QWidget *parent)
        : Overlay(parent)
        , m_body(new QWidget)
        , m_layout(new QVBoxLayout(m_body))
        , m_icon(new IconView(Icon::info, 24, m_body))
        , m_title(new TextLabel(QString(), TextStyle::headlineSmall, m_body))
        , m_text(new TextLabel(QString(), TextStyle::bodyMedium, m_body))
        , m_actionRow(new QWidget(m_body))
        , m_actions(new QHBoxLayout(m_actionRow))
    {
        setObjectName(u"materialDialog"_s);
        setSnapshotAnimation(true);
        setEnterDuration(std::chrono::milliseconds(300));
        setExitDuration(std::chrono::milliseconds(150));
        surface()->setColorRole(&ColorScheme::surfaceContainerHigh);
        surface()->setCornerRadius(28);
        surface()->setElevation(3);
        surface()->setContent(m_body);

        m_layout->setContentsMargins(24, 24, 24, 24);
        m_layout->setSpacing(16);
        m_icon->setColorRole(&ColorScheme::secondary);
        m_icon->hide();
        m_layout->addWidget(m_icon, 0, Qt::AlignHCenter);
        m_title->setColorRole(&ColorScheme::onSurface);
        m_title->setWordWrap(true);
        m_title->setObjectName(u"dialogTitleLabel"_s);
        m_title->hide();
        m_layout->addWidget(m_title);
        m_text->setColorRole(&ColorScheme::onSurfaceVariant);
        m_text->setWordWrap(true);
        m_text->setObjectName(u"dialogTextLabel"_s);
        m_text->hide();
        m_layout->addWidget(m_text);

        m_actions->setContentsMargins(0, 8, 0, 0);
        m_actions->setSpacing(8);
        // The leading stretch pushes the buttons to the trailing end, in the order they were
        // added.
        m_actions->addStretch();
        m_actionRow->hide();
        m_layout->addWidget(m_actionRow);
    }

    void Dialog::setIcon(std::optional<Icon> icon)
    {
        m_icon->setVisible(icon.has_value());
        if (icon)
            m_icon->setIcon(*icon);
        m_title->setAlignment(icon ? Qt::AlignHCenter : Qt::AlignLeading);
    }

    void Dialog::setTitle(const QString &title)
    {
        m_title->setText(title);
        m_title->setVisible(!title.isEmpty());
    }

    void Dialog::setText(const QString &text)
    {
        m_text->setText(text);
        // The label keeps its text even while custom content hides it, so setContent(nullptr) can
        // bring it back.
        m_text->setVisible(!text.isEmpty() && !m_content);
    }

    void Dialog::setContent(QWidget *content)
    {
        if (m_content == content)
            return;
        if (m_content)
            m_content->deleteLater();
        m_content = content;
        if (content) {
            content->setParent(m_body);
            // Inserting at the action row's index puts the content right above the buttons;
            // appending would put it below them.
            m_layout->insertWidget(m_layout->indexOf(m_actionRow), content, 1);
        }
        m_text->setVisible(!m_text->text().isEmpty() && !m_content);
    }

    Button *Dialog::addAction(const QString &text, const QVariant &result, ButtonVariant variant)
    {
        auto *button = new Button(text, variant, m_actionRow);
        m_actions->addWidget(button);
        m_actionRow->show();
        // The result is copied into the handler. A second click while the dialog closes has no
        // effect, since dismiss returns early then.
        connect(button, &QAbstractButton::clicked, this, [this, result] { dismiss(result); });
        return button;
    }

    void Dialog::setWidthRange(int minimum, int maximum)
    {
        m_minWidth = std::max(0, minimum);
        // Keeps the maximum at or above the minimum, as std::clamp in layoutSurface requires:
        // (400, 300) becomes 400 to 400.
        m_maxWidth = std::max(m_minWidth, maximum);
    }

    void Dialog::layoutSurface(qreal)
    {
        OverlaySurface *s = surface();
        const int available = std::max(0, width() - 48);
        // Wrapped text asks for little width; a dialog reads better a bit wider.
        const int hint = std::max(s->sizeHint().width(), 360);
        // The window has the last word, even over the minimum width. In a 400 px window 352 px are
        // available, so a hint of 360 ends as 352 with 24 px free on either side.
        const int w = std::min(std::clamp(hint, m_minWidth, m_maxWidth), available);
        int h = s->hasHeightForWidth() ? s->heightForWidth(w) : s->sizeHint().height();
        h = std::min(h, std::max(0, height() - 48));
        s->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

    QTransform dialogSnapshotTransform(qreal t, const QRectF &surfaceRect)
    {
        // A 400 px wide surface is drawn 360 px wide at t = 0 and 380 px at t = 0.5.
        return scaledAbout(surfaceRect.center(), 0.9 + 0.1 * std::clamp(t, 0.0, 1.0));
    }

    QTransform Dialog::snapshotTransform(qreal t, const QRectF &surfaceRect) const
    {
        return dialogSnapshotTransform(t, surfaceRect);
    }
}
