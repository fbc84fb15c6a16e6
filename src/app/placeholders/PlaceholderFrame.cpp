/*
 * Builds the frame for one screen: a margin-free panel titled with the screen's translated name,
 * holding a centred, word-wrapped notice. The status ID gets a compact block at the bottom in
 * 8-point type; every other ID goes through AdjustPanel. ClassFor wraps the constructor so the
 * link system can create the frame by ID.
 */
#include "app/placeholders/PlaceholderFrame.h"

#include "shell/Translations.h"
#include "visual/NoxPanel.h"
#include "app/services/PanelAdjust.h"
#include "app/services/ScreenContext.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

TfraPlaceholder::TfraPlaceholder(QWidget *parent, int controlID) : TNoxFrame(parent), m_controlID(controlID)
{
    setObjectName(QStringLiteral("fraPlaceholder%1").arg(controlID));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new TNoxPanel(this);
    m_panel->setObjectName(QStringLiteral("pnlMain"));
    const char *key = ScreenKey(controlID);
    // IDs that ScreenKey does not know, such as Information, are translated with an empty key.
    m_panel->SetCaption(QString::fromStdString(TranslateIn("TfraPlaceholder", key ? key : "")));
    layout->addWidget(m_panel);
    auto *inner = new QVBoxLayout(m_panel);
    m_notice = new QLabel(QString::fromStdString(TranslateIn("TfraPlaceholder", "NotAvailable")), m_panel);
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_notice);
    // Only the side frame's ID takes this branch.
    if (controlID == NoxControlID::Status) {
        // Side panel: a small block at the bottom, in the bar's own font size.
        SetAlign(TNoxAlign::Bottom);
        QFont f = m_notice->font();
        f.setPointSize(8);
        m_notice->setFont(f);
        // The title gets the same 8-point font as the notice, so both read at the bar's size.
        m_panel->SetTitleFont(f);
        m_panel->SetTitleHeight(18);
        setFixedHeight(110);
    } else {
        AdjustPanel(m_panel);
    }
}

const char *TfraPlaceholder::ScreenKey(int controlID)
{
    switch (controlID) {
    case NoxControlID::Status:
        return "Status";
    case NoxControlID::Settings:
        return "Settings";
    case NoxControlID::Users:
        return "Users";
    case NoxControlID::Count:
        return "Count";
    case NoxControlID::History:
        return "History";
    default:
        return nullptr;
    }
}

TNoxControlClass TfraPlaceholder::ClassFor(int controlID)
{
    // The lambda captures controlID, so each class made here creates a frame for its own screen.
    return {"TfraPlaceholder", [controlID](INoxComponent *owner) -> INoxComponent * {
                return new TfraPlaceholder(dynamic_cast<QWidget *>(owner), controlID);
            }};
}
