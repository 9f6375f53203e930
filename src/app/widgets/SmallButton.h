#pragma once

#include <QString>

#include "controls/Button.h"

/// A compact button named `name`, as list headers and row ends show it.
[[nodiscard]] material::Button *smallButton(const QString &text, material::ButtonVariant variant, const QString &name);
