#pragma once

class QLayout;

/// Empties `layout`, hiding its widgets and deleting them once the event
/// loop is back: one of them may be the sender of the change that clears
/// it. Until then each stays a hidden child of its owner.
void clearLayoutLater(QLayout *layout);
