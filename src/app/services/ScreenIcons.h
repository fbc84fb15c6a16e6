// The small icons of the history and users screens, drawn in code so the screens need no picture
// files of their own: 16 x 16 pixels, transparent background.
#pragma once

#include <QtGui/QPixmap>

enum class ScreenIcon { SaveCsv, Refresh, AddUser, EditUser, DeleteUser, UserInactive, UserActive };

QPixmap ScreenIconPixmap(ScreenIcon icon);
