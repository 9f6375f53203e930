/*
 * Makes a button with a density of -2 and the given object name.
 */
#include "widgets/SmallButton.h"

material::Button *smallButton(const QString &text, material::ButtonVariant variant, const QString &name)
{
    auto *button = new material::Button(text, variant);
    button->setDensity(-2);
    button->setObjectName(name);
    return button;
}
