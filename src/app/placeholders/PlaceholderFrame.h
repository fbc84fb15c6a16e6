// TfraPlaceholder: the frame registered for a screen that this version does not offer yet: a
// titled panel with the screen's name and a short notice. The status frame's stand-in sits at the
// bottom of the side panel; the others fill the main area.
#pragma once

#include "visual/NoxForm.h"

class TNoxPanel;
class QLabel;

class TfraPlaceholder : public TNoxFrame {
    Q_OBJECT

public:
    TfraPlaceholder(QWidget *parent, int controlID);

    int ControlID() const { return m_controlID; }
    TNoxPanel *MainPanel() const { return m_panel; }
    QLabel *Notice() const { return m_notice; }

    // The translation key of a screen's name ("Settings", "Count", ...); empty for an ID that
    // names no screen.
    static const char *ScreenKey(int controlID);
    // A control class that creates a placeholder for controlID.
    static TNoxControlClass ClassFor(int controlID);

private:
    int m_controlID;
    TNoxPanel *m_panel;
    QLabel *m_notice;
};
