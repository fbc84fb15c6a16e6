// The panel-look service: gives a titled panel the standard look of a work screen's main panel.
// It sets the look by property name (BorderWidth, TitleFont, TitleFontColor, TitleColor,
// TitleHeight), so every panel class offering those properties can be adjusted.
#pragma once

#include "noxsystem/NoxSystem.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

class QWidget;

class IPanelAdjust : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IPanelAdjust;
    virtual void Adjust(QWidget *panel) = 0;
};
TW_NOX_INTERFACE(IPanelAdjust)

class TNoxPanelAdjust final : public IPanelAdjust {
public:
    void Adjust(QWidget *panel) override;

    static constexpr int kBorderWidth = 6;
    static constexpr int kTitleHeight = 24;
    // Tahoma, 13 pixels, no style (fontconfig substitutes a metric-compatible sans face).
    static QFont TitleFont();
    // The inactive window caption colour of the classic desktop scheme.
    static QColor InactiveCaptionColor() { return QColor(0xBF, 0xCD, 0xDB); }
};
