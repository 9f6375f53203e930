#include "MainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Melvora"_s);
    resize(1080, 720);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(u"Melvora"_s, this);
    label->setObjectName(u"titleLabel"_s);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
