/*
 * Gives work-screen panels their standard look through dynamic Qt properties, applied by
 * AdjustPanel only when the panel-look service is linked. Also gates the settings behind the
 * password check, beeping on refusal.
 */
#include "app/services/PanelAdjust.h"

#include "app/services/ScreenContext.h"
#include "platform/Beep.h"
#include "shell/Settings.h"

#include "base/Assert.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

QFont TNoxPanelAdjust::TitleFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

void TNoxPanelAdjust::Adjust(QWidget *panel)
{
    TW_ASSERT(panel != nullptr, "UnitPanelAdjust");
    panel->setProperty("BorderWidth", kBorderWidth);
    panel->setProperty("BorderHeight", kBorderWidth); // the frame is as wide at top and bottom
    panel->setProperty("TitleFont", TitleFont());
    // The title text follows the application palette, while the title bar keeps a fixed colour.
    panel->setProperty("TitleFontColor", QApplication::palette().color(QPalette::WindowText));
    panel->setProperty("TitleColor", InactiveCaptionColor());
    panel->setProperty("TitleHeight", kTitleHeight);
}

void AdjustPanel(QWidget *panel)
{
    // Without a linked service the panel keeps its own look.
    if (auto adjust = LinkedService<IPanelAdjust>())
        adjust->Adjust(panel);
}

bool PassSettingsGate(TSettings &settings)
{
    if (settings.CheckPassword())
        return true;
    platform::Beep(1000, 100);
    return false;
}
