// The place of a top-level window on screen: opened where it was last closed, or at the size it
// wants, always fitted into the available area of the screen it opens on (WindowPlacement.h holds
// the rules), and kept in the settings store when it closes.
#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

class QWidget;
class TSettings;

namespace WindowPlaces {

// Before the first show: the stored place of `name` (or wanted, centred; maximised when wanted is
// empty and nothing is stored), fitted into the available area. After the show the frame of a window
// manager is taken into account once it is known.
void Restore(QWidget &window, TSettings &settings, const QString &name, QSize wanted);
// On close: the window's bounds (the normal ones while maximised) and its maximised state.
void Save(const QWidget &window, TSettings &settings, const QString &name);

} // namespace WindowPlaces
