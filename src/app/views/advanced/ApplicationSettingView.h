#pragma once

#include <QWidget>

#include "providers/StateContainer.h"

/// "Application": nine switches, each bound to one field of the application
/// settings. The page only stores the choice; the parts that read a field
/// carry out what it switches.
class ApplicationSettingView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationSettingView)

public:
    explicit ApplicationSettingView(StateContainer &container, QWidget *parent = nullptr);
};
