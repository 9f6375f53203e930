#pragma once

class QVBoxLayout;
class QWidget;

/// Lays `child` (if any) into `owner` edge to edge, in a column layout
/// without margins or spacing that is made on first use; returns that layout.
QVBoxLayout *fillWith(QWidget *owner, QWidget *child = nullptr);
