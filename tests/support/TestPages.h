#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

/// A page for a screen that a test reaches but does not build: its title
/// over an empty body, named "testPage".
inline QWidget *testPage(const QString &title, QWidget *parent = nullptr)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("testPage"));
    auto *column = new QVBoxLayout(page);
    auto *heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("testPageTitle"));
    column->addWidget(heading);
    column->addStretch(1);
    return page;
}
