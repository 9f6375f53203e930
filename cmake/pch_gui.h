#pragma once

#include "pch_core.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
