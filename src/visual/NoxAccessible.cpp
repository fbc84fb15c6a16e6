/*
 * Gives the owner-drawn framework controls their accessibility interfaces. Factory maps a widget's
 * class name to an interface object, or returns null so that Qt falls back to its own interfaces.
 * InstallAccessibleFactory registers Factory with Qt. The panel, border and combo interfaces name
 * their control from its caption or label, with the "&" markers stripped, but only while no
 * accessible name has been set. The combo interface also reads its value, state and actions from
 * the combo's own accessors.
 */
#include "visual/NoxAccessible.h"

#include "visual/NoxButtons.h"
#include "visual/NoxControls.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"

#include <QtWidgets/QAccessibleWidget>

namespace visual {

namespace {

// A pane whose name falls back to the panel's caption.
class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(TNoxPanel *panel) : QAccessibleWidget(panel, QAccessible::Pane) {}
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set explicitly wins; only an empty one falls back to the caption, so
        // "&Options" is read as "Options".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return StripAccelerator(static_cast<TNoxPanel *>(widget())->Caption());
        return QAccessibleWidget::text(t);
    }
};

class BorderAccessible : public QAccessibleWidget {
public:
    explicit BorderAccessible(TNoxBorder *border) : QAccessibleWidget(border, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return StripAccelerator(static_cast<TNoxBorder *>(widget())->LabelCaption());
        return QAccessibleWidget::text(t);
    }
};

// A combo box whose value, expanded state and drop-down actions come from TNoxComboBox rather than
// from a QComboBox.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(TNoxComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    TNoxComboBox *combo() const { return static_cast<TNoxComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return StripAccelerator(combo()->LabelCaption());
        if (t == QAccessible::Value)
            return combo()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A list-only or locked combo is not editable; a locked one is also reported read-only.
        s.editable = !combo()->ListOnly() && !combo()->Locked();
        s.readOnly = combo()->Locked();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = combo()->IsDroppedDown();
        // Collapsed is always the inverse of expanded, so exactly one of the two is set.
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Both actions are offered only while the combo is enabled and unlocked. Each is
        // prepended, so "show menu" comes first, then "press", then the base actions.
        if (combo()->isEnabled() && !combo()->Locked())
            names.prepend(pressAction()), names.prepend(showMenuAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        // Both actions toggle the list: they close it when it is down and open it otherwise.
        if (name == showMenuAction() || name == pressAction()) {
            if (combo()->IsDroppedDown())
                combo()->CloseUp();
            else
                combo()->DropDown();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// The static_casts below rely on the class name having identified the type.
QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TNoxPanel"))
        return new PanelAccessible(static_cast<TNoxPanel *>(object));
    if (className == QLatin1String("TNoxComboBox"))
        return new ComboAccessible(static_cast<TNoxComboBox *>(object));
    if (className == QLatin1String("TNoxBorder"))
        return new BorderAccessible(static_cast<TNoxBorder *>(object));
    if (className == QLatin1String("TNoxBackgroundImage"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void InstallAccessibleFactory()
{
    // The function-local static runs the lambda only on the first call, so every control
    // constructor can call this and the factory is installed once.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace visual
