#pragma once

#include <QString>

class QWidget;

/// A page whose screen comes later: its title over an empty body.
[[nodiscard]] QWidget *standInPage(const QString &title);
