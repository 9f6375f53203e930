#include "views/home/HomeBackScopeContainer.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>

#include "widgets/FillWith.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

HomeBackScopeContainer::HomeBackScopeContainer(OnBack onBack, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    setObjectName(u"homeBackScope"_s);
    // A back attempt of a navigator around the shell asks the same handler,
    // which never lets the shell itself go.
    auto *scope = new CommonPopScope(m_onBack, this);
    scope->setObjectName(u"homePopScope"_s);
    scope->setChild(child);
    fillWith(this, scope);

    // With the focus outside the shell the keys reach no widget of it; the
    // shortcut catches them then.
    for (const QKeySequence &key : { QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Back) }) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &HomeBackScopeContainer::requestBack);
    }
}

void HomeBackScopeContainer::requestBack()
{
    if (!m_onBack)
        return;
    QCoro::connect(m_onBack(), this, [this](bool) { emit backHandled(); });
}

bool HomeBackScopeContainer::isBackKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Back || event->matches(QKeySequence::Back);
}

bool HomeBackScopeContainer::event(QEvent *event)
{
    // Claims the back keys from the navigators inside, whose own shortcuts
    // would pop without the shell's rule; the key press then comes here.
    if (event->type() == QEvent::ShortcutOverride && isBackKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void HomeBackScopeContainer::keyPressEvent(QKeyEvent *event)
{
    if (isBackKey(event)) {
        event->accept();
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeBackScopeContainer::mousePressEvent(QMouseEvent *event)
{
    // Reaches here when no navigator inside could pop.
    if (event->button() == Qt::BackButton) {
        event->accept();
        requestBack();
        return;
    }
    QWidget::mousePressEvent(event);
}
