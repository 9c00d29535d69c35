/*
 * Turns the main tab control's client size into the six layout units.
 */
#include "shell/app_state.h"

LayoutUnits computeLayoutUnits(const QSize &tabClient)
{
    const double width = tabClient.width();
    const double height = tabClient.height();
    LayoutUnits units;
    // For example, a 1000 by 900 area gives columnThird 333, columnTwelfth 83 and rowEighteenth
    // 50.
    units.columnThird = static_cast<int>(width / 3);
    units.columnTwelfth = static_cast<int>(width / 12);
    units.columnTwoTwelfths = static_cast<int>(width / 12 * 2);
    units.columnThreeTwelfths = static_cast<int>(width / 12 * 3);
    units.rowThird = static_cast<int>(height / 3);
    units.rowEighteenth = static_cast<int>(height / 18);
    return units;
}
