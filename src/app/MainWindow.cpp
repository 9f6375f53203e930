/*
 * Provides the top-level window, which shows a title label until setContent replaces it with the
 * real content. buildShell wraps the home shell in a status layer and a header and remembers the
 * state container; from then on the window publishes its size there. Hover events are passed on as
 * a signal, and a render switch works on the window through its surface.
 */
#include "MainWindow.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "common/CommonPrint.h"
#include "common/Throttler.h"
#include "manager/appstate/Render.h"
#include "manager/appstate/ui/StatusManager.h"
#include "manager/appstate/ui/WidgetRenderSurface.h"
#include "manager/ui/WindowHeader.h"
#include "providers/RuntimeState.h"
#include "views/home/HomeShell.h"

using namespace Qt::StringLiterals;

MainWindow::MainWindow(Throttler &throttler, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_surface(std::make_unique<WidgetRenderSurface>(this))
    , m_render(new Render(
          throttler, [](const QString &text, LogLevel level) { appLog(text, level); }, this))
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Melvora"_s);
    resize(1080, 720);
    // Without this attribute Qt sends no hover events to the widget, and event() would have
    // nothing to report as pointerHovered.
    setAttribute(Qt::WA_Hover);
    m_render->setSurface(m_surface.get());

    m_layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(u"Melvora"_s, this);
    label->setObjectName(u"titleLabel"_s);
    label->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(label);
    m_startupContent = label;
}

MainWindow::~MainWindow()
{
    // The render switch must not reach the surface while both go.
    m_render->setSurface(nullptr);
}

// Only the outermost frame gets the caller's parent. The container is stored before
// reportViewSize, which does nothing without it, so the shell starts with the current size instead
// of waiting for a resize.
QWidget *MainWindow::buildShell(StateContainer &container, Clock &clock, std::shared_ptr<SidebarServices> sidebar,
    QWidget *parent, std::function<QCoro::Task<>()> backOrExit)
{
    m_container = &container;
    m_home
        = new HomeShell({ .container = container, .sidebar = std::move(sidebar), .backOrExit = std::move(backOrExit) });
    m_status = new StatusManager(clock, &container, m_home);
    // The narrow layout gets the window's own title header above the content.
    auto *framed = new WindowHeaderContainer(m_status, parent);
    framed->followLayout(container);
    reportViewSize();
    return framed;
}

void MainWindow::setContent(QWidget *content)
{
    // Deleting the label also takes it out of the layout.
    if (m_startupContent)
        delete m_startupContent;
    m_startupContent = nullptr;
    m_layout->addWidget(content);
}

StatusManager *MainWindow::statusManager() const
{
    return m_status.data();
}

HomeShell *MainWindow::homeShell() const
{
    return m_home.data();
}

AppSidebarContainer *MainWindow::sidebar() const
{
    // Null until buildShell has run, so callers have to check.
    return m_home ? m_home->sidebar() : nullptr;
}

bool MainWindow::event(QEvent *event)
{
    // Hover is only observed; the event still goes to QWidget.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter)
        emit pointerHovered();
    return QWidget::event(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportViewSize();
}

void MainWindow::reportViewSize()
{
    // Resizes before buildShell are skipped, as there is no container yet to hold the size.
    if (m_container)
        m_container->notifier(viewSizeProvider).setValue(QSizeF(size()));
}
