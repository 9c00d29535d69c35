#pragma once

#include <QDate>
#include <QSize>
#include <QString>

// The six layout units, taken from the client size of the main tab control in floating point
// and truncated toward zero.
struct LayoutUnits {
    int columnThird = 0;
    int columnTwelfth = 0;
    int columnTwoTwelfths = 0;
    int columnThreeTwelfths = 0;
    int rowThird = 0;
    int rowEighteenth = 0;
};

LayoutUnits computeLayoutUnits(const QSize &tabClient);

// Module state of the main program that several parts share; owned by the main window.
struct AppState {
    LayoutUnits units;
};
