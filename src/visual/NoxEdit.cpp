/*
 * Implements the framework edit, the combo box and their helpers. TNoxControlLabel keeps a QLabel
 * in the host's parent beside the host. It recreates or moves the label when the host moves,
 * resizes, shows, hides, changes enabled state or changes parent. TNoxEdit turns its
 * TNoxButtonList into TNoxEditButton widgets, placed inside its right edge or beside it in the
 * parent, and re-places them on geometry, visibility and parent changes. Each text change
 * re-validates, which recolours the palette, shows or removes a validation icon and swaps the
 * accessible description. TNoxComboBox is a list-only edit whose button opens a TComboContainer
 * popup of Items, keeping ItemIndex in step with the text.
 */
#include "visual/NoxEdit.h"

#include "shell/Translations.h"
#include "visual/ComboRules.h"
#include "visual/NoxAccessible.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// An unset (invalid) colour becomes no setting; a set one becomes 24-bit RGB with alpha dropped,
// e.g. opaque red gives 0xFF0000.
std::optional<std::uint32_t> SettingOf(const QColor &c)
{
    if (!c.isValid())
        return std::nullopt;
    return static_cast<std::uint32_t>(c.rgb() & 0xFFFFFF);
}

QColor Resolve(const visual::ResolvedColor &color, const QWidget *w)
{
    // An explicit RGB value gets full alpha back. Otherwise the system colour is looked up in the
    // widget's active palette.
    if (color.rgb)
        return QColor(QRgb(0xFF000000u | *color.rgb));
    const QPalette palette = QApplication::palette(w);
    switch (color.system) {
    case visual::SystemColor::Window:
        return palette.color(QPalette::Active, QPalette::Base);
    case visual::SystemColor::BtnFace:
        return palette.color(QPalette::Active, QPalette::Button);
    case visual::SystemColor::WindowText:
        return palette.color(QPalette::Active, QPalette::Text);
    }
    // An enum value not handled above yields an invalid QColor.
    return {};
}

bool IsTypedCharacter(const QKeyEvent *event)
{
    // Keys without text, and Ctrl or Meta combinations, are not typed characters. The keys listed
    // below carry text but edit or navigate instead.
    if (event->text().isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return false;
    default:
        return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TNoxControlLabel

TNoxControlLabel::TNoxControlLabel(QWidget *host) : QObject(host), m_host(host), m_buddy(host)
{
    // Watching the host lets the label follow it (see eventFilter).
    host->installEventFilter(this);
}

// The QLabel lives in the host's parent rather than under this object, so it is deleted here
// together with the host.
TNoxControlLabel::~TNoxControlLabel() { delete m_label; }

void TNoxControlLabel::SetPosition(visual::LabelPosition position)
{
    m_position = position;
    Place();
}

void TNoxControlLabel::SetDistance(int distance)
{
    m_distance = distance;
    Place();
}

void TNoxControlLabel::SetCaption(const QString &caption)
{
    m_caption = caption;
    if (m_label) {
        m_label->setText(caption);
        m_label->adjustSize();
    }
    Place();
    // Accessible names come from the caption, so assistive tools are told that the name changed.
    QAccessibleEvent e(m_host, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
}

void TNoxControlLabel::SetBuddy(QWidget *buddy)
{
    // A null buddy resets to the host itself.
    m_buddy = buddy ? buddy : m_host;
    if (m_label)
        m_label->setBuddy(m_buddy);
}

void TNoxControlLabel::Place()
{
    QWidget *parent = m_host->parentWidget();
    // With position lpNone, or while the host has no parent, no label is kept.
    if (m_position == visual::LabelPosition::lpNone || !parent) {
        delete m_label;
        return;
    }
    // The label must be a sibling of the host, so it is recreated when it is missing or the host
    // has moved to another parent.
    if (!m_label || m_label->parentWidget() != parent) {
        delete m_label;
        m_label = new QLabel(m_caption, parent);
        m_label->setObjectName(m_host->objectName() + QStringLiteral("Label"));
        m_label->setAttribute(Qt::WA_TranslucentBackground);
        m_label->setBuddy(m_buddy);
        m_label->adjustSize();
    }
    const QRect host = m_host->geometry();
    const QSize size = m_label->sizeHint();
    QPoint at;
    // Above: the label's top-left corner is LabelDistance pixels above the host's top. A host at
    // top 50 with distance 16 puts the label at y 34.
    if (m_position == visual::LabelPosition::lpAbove)
        at = QPoint(host.left(), host.top() - m_distance);
    else // lpLeft: the label ends LabelDistance pixels before the edit, centred on it
        at = QPoint(host.left() - m_distance - size.width(), host.top() + (host.height() - size.height()) / 2);
    // For lpLeft, a host at x 100, distance 4 and a 40-pixel label gives x 56, so pixels 96 to 99
    // form the 4-pixel gap.
    m_label->setGeometry(QRect(at, size));
    m_label->setEnabled(m_host->isEnabled());
    // The label follows the host's enabled state and its visibility relative to the shared parent.
    m_label->setVisible(m_host->isVisibleTo(parent));
}

bool TNoxControlLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            // Each of these events can change the host's position, parent, visibility or enabled
            // state.
            Place();
            break;
        default:
            break;
        }
    }
    // Events are only observed, never consumed.
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TNoxEditButton

TNoxEditButton::TNoxEditButton(QWidget *parent, TNoxButtonItem *item, bool inside) : QToolButton(parent), m_item(item)
{
    // Buttons inside the edit take no focus, so Tab stays on the edit; buttons beside it join the
    // tab chain.
    setFocusPolicy(inside ? Qt::NoFocus : Qt::TabFocus);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    connect(this, &QToolButton::clicked, this, [this] {
        // The item is executed only if it is enabled at the moment of the click.
        if (m_item && m_item->Enabled())
            m_item->Execute();
    });
    Sync();
}

void TNoxEditButton::Sync()
{
    if (!m_item)
        return;
    setText(m_item->Caption());
    setToolTip(m_item->Hint());
    setIcon(m_item->Icon());
    setEnabled(m_item->Enabled());
    setCheckable(m_item->Checkable());
    setChecked(m_item->Checked());
}

void TNoxEditButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TNoxButtonDrawState state;
    state.enabled = isEnabled();
    state.hot = underMouse() && state.enabled;
    state.down = isDown();
    state.checked = isChecked();
    state.focused = hasFocus();
    // An OnDrawButton hook that returns true replaces all the standard drawing.
    if (m_item && m_item->OnDrawButton && m_item->OnDrawButton(m_item, painter, rect(), state))
        return;
    if (icon().isNull()) {
        // No picture: a small arrow, the usual mark of a drop-down.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(state.enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QPointF c = QRectF(rect()).center();
        // An 8-pixel-wide, 4.5-pixel-high downward triangle centred in the button.
        painter.drawPolygon(QPolygonF({c + QPointF(-4, -2), c + QPointF(4, -2), c + QPointF(0, 2.5)}));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // The bevel and focus frame are drawn over the arrow or icon every time.
    DrawNoxButton(painter, rect(), icon(), state, true, true, palette().color(QPalette::Button));
}

void TNoxEditButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TNoxEdit

TNoxEdit::TNoxEdit(QWidget *parent)
    : QLineEdit(parent), m_label(new TNoxControlLabel(this)), m_buttons(new TNoxButtonList(this))
{
    visual::InstallAccessibleFactory();
    setFrame(false);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    connect(m_buttons, &TNoxButtonList::Changed, this, &TNoxEdit::RebuildButtons);
    connect(this, &QLineEdit::textChanged, this, &TNoxEdit::Validate);
    UpdateColors();
    PlaceButtons();
}

// Buttons placed inside the edit die with it as its children; those placed in the parent, and the
// validation icon, must be deleted here.
TNoxEdit::~TNoxEdit()
{
    // Siblings placed in the parent go with the edit.
    for (TNoxEditButton *b : m_buttonWidgets)
        if (b && b->parentWidget() != this)
            delete b;
    delete m_validationIcon;
}

void TNoxEdit::SetHotColor(const QColor &c)
{
    m_hotColor = c;
    update();
}

void TNoxEdit::SetCoolColor(const QColor &c)
{
    m_coolColor = c;
    update();
}

void TNoxEdit::SetFocusColor(const QColor &c)
{
    m_focusColor = c;
    update();
}

QColor TNoxEdit::FrameColor() const
{
    const QPalette palette = QApplication::palette(this);
    // Same order as the border: focus, then hover, then idle, each with a palette fallback.
    if (hasFocus())
        return m_focusColor.isValid() ? m_focusColor : palette.color(QPalette::Active, QPalette::ButtonText);
    if (m_hot)
        return m_hotColor.isValid() ? m_hotColor : palette.color(QPalette::Active, QPalette::Highlight);
    return m_coolColor.isValid() ? m_coolColor : palette.color(QPalette::Disabled, QPalette::Text);
}

void TNoxEdit::SetButtonsOutside(bool on)
{
    if (m_buttonsOutside == on)
        return;
    m_buttonsOutside = on;
    // Switching sides changes the buttons' parent, so every button widget is destroyed and rebuilt
    // in the new host.
    for (TNoxEditButton *b : m_buttonWidgets)
        delete b;
    m_buttonWidgets.clear();
    RebuildButtons();
}

TNoxEditButton *TNoxEdit::ButtonOf(const TNoxButtonItem *item) const
{
    for (TNoxEditButton *b : m_buttonWidgets)
        if (b && b->Item() == item)
            return b;
    return nullptr;
}

void TNoxEdit::SetImages(TNoxImageList *images)
{
    m_images = images;
    PlaceButtons();
}

void TNoxEdit::SetImageIndex(int index)
{
    m_imageIndex = index;
    PlaceButtons();
}

void TNoxEdit::SetLocked(bool on)
{
    m_locked = on;
    // Locking maps onto QLineEdit's read-only mode and switches to the lock colours.
    setReadOnly(on);
    UpdateColors();
}

// Only recorded; keyPressEvent reads it to swallow typed characters.
void TNoxEdit::SetListOnly(bool on) { m_listOnly = on; }

void TNoxEdit::SetBorder(bool on)
{
    m_border = on;
    PlaceButtons();
}

#define TW_EDIT_COLOR_SETTER(Name, member)                                                                             \
    void TNoxEdit::Set##Name(const QColor &c)                                                                          \
    {                                                                                                                  \
        member = c;                                                                                                    \
        UpdateColors();                                                                                                \
    }
TW_EDIT_COLOR_SETTER(UnlockColor, m_unlockColor)
TW_EDIT_COLOR_SETTER(UnlockColorInvalid, m_unlockColorInvalid)
TW_EDIT_COLOR_SETTER(LockColor, m_lockColor)
TW_EDIT_COLOR_SETTER(LockColorInvalid, m_lockColorInvalid)
TW_EDIT_COLOR_SETTER(UnlockFontColor, m_unlockFontColor)
TW_EDIT_COLOR_SETTER(UnlockFontColorInvalid, m_unlockFontColorInvalid)
TW_EDIT_COLOR_SETTER(LockFontColor, m_lockFontColor)
TW_EDIT_COLOR_SETTER(LockFontColorInvalid, m_lockFontColorInvalid)
#undef TW_EDIT_COLOR_SETTER

QColor TNoxEdit::CurrentColor() const { return palette().color(QPalette::Active, QPalette::Base); }

// Both report what UpdateColors last put in the palette.
QColor TNoxEdit::CurrentFontColor() const { return palette().color(QPalette::Active, QPalette::Text); }

void TNoxEdit::UpdateColors()
{
    // Each colour property left unset becomes "no setting". ChooseEditColors then picks the
    // background and font from the locked and valid state.
    const visual::EditColorSet set{SettingOf(m_unlockColor),     SettingOf(m_unlockColorInvalid),
                                   SettingOf(m_lockColor),       SettingOf(m_lockColorInvalid),
                                   SettingOf(m_unlockFontColor), SettingOf(m_unlockFontColorInvalid),
                                   SettingOf(m_lockFontColor),   SettingOf(m_lockFontColorInvalid)};
    const visual::EditColorPair pair = visual::ChooseEditColors(set, m_locked, m_valid);
    QPalette p = palette();
    const QColor back = Resolve(pair.back, this);
    const QColor text = Resolve(pair.font, this);
    // Active and Inactive are both set so the colours hold when the window loses focus; the
    // Disabled group is left to the style.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, back);
        p.setColor(group, QPalette::Text, text);
    }
    setPalette(p);
    update();
}

void TNoxEdit::SetValidationType(visual::ValidationType type)
{
    m_validationType = type;
    Validate();
}

void TNoxEdit::SetValidationAllowEmpty(bool on)
{
    m_allowEmpty = on;
    Validate();
}

void TNoxEdit::SetValidationImageList(TNoxImageList *images)
{
    m_validationImages = images;
    UpdateValidationIcon();
}

void TNoxEdit::SetValidationImageIndex(int index)
{
    m_validationImageIndex = index;
    UpdateValidationIcon();
}

void TNoxEdit::SetValidationHint(const QString &hint)
{
    m_validationHint = hint;
    UpdateValidationIcon();
    UpdateAccessibleDescription();
}

const visual::LocaleFormats &TNoxEdit::Formats() const
{
    // Without formats of their own, the edit uses the shared User() formats.
    return m_formats ? *m_formats : visual::LocaleFormats::User();
}

void TNoxEdit::SetFormats(const visual::LocaleFormats &formats)
{
    m_formats = formats;
    Validate();
}

void TNoxEdit::Validate()
{
    // The rules work on std::string, so the text is converted first.
    bool valid = visual::IsValidText(text().toStdString(), m_validationType, m_allowEmpty, Formats());
    // OnValidate is called with the computed result before it is stored.
    if (OnValidate)
        OnValidate(this, valid);
    const bool changed = valid != m_valid;
    m_valid = valid;
    UpdateColors();
    UpdateValidationIcon();
    UpdateAccessibleDescription();
    // ValidChanged fires only when validity flips, while colours, icon and description are
    // refreshed on every call.
    if (changed)
        emit ValidChanged(valid);
}

void TNoxEdit::UpdateAccessibleDescription()
{
    // While invalid, the hint tells a screen-reader user what is wrong; afterwards the designed
    // description comes back.
    const QString current = accessibleDescription();
    // While invalid with a non-empty hint, the description should be the hint; otherwise it should
    // be the description saved from before.
    const QString wanted = !m_valid && !m_validationHint.isEmpty() ? m_validationHint : m_designedDescription;
    if (current == wanted)
        return;
    // Whatever description is present, unless it is the hint itself, is saved as the designed one.
    // A description set while the text is valid therefore survives the next switch.
    if (current != m_validationHint)
        m_designedDescription = current;
    setAccessibleDescription(!m_valid && !m_validationHint.isEmpty() ? m_validationHint : m_designedDescription);
}

void TNoxEdit::UpdateValidationIcon()
{
    QWidget *parent = parentWidget();
    // The icon exists only while the edit is visible in a parent, the image list has the index,
    // and the text is invalid; otherwise it is removed.
    const bool show = parent && isVisibleTo(parent) && m_validationImages &&
                      m_validationImages->HasIndex(m_validationImageIndex) && !m_valid;
    if (!show) {
        delete m_validationIcon;
        return;
    }
    // The icon is a sibling of the edit, so it is recreated after a change of parent.
    if (!m_validationIcon || m_validationIcon->parentWidget() != parent) {
        delete m_validationIcon;
        m_validationIcon = new QLabel(parent);
        m_validationIcon->setObjectName(objectName() + QStringLiteral("ValidationIcon"));
    }
    const QPixmap tile = m_validationImages->Tile(m_validationImageIndex);
    m_validationIcon->setPixmap(tile);
    m_validationIcon->setToolTip(m_validationHint);
    m_validationIcon->setAccessibleName(m_validationHint);
    // The icon goes 4 pixels right of the rightmost visible button beside the edit. With the edit
    // ending at x 199 and buttons reaching x 219, the icon starts at x 224.
    int right = geometry().right();
    for (TNoxEditButton *b : m_buttonWidgets)
        if (b && b->parentWidget() == parent && b->isVisibleTo(parent))
            right = std::max(right, b->geometry().right());
    const QRect g = geometry();
    m_validationIcon->setGeometry(right + 1 + 4, g.top() + (g.height() - tile.height()) / 2, tile.width(),
                                  tile.height());
    m_validationIcon->show();
}

void TNoxEdit::RebuildButtons()
{
    // Outside buttons live in the parent; with no parent no widgets are built.
    QWidget *host = m_buttonsOutside ? parentWidget() : this;
    std::vector<TNoxEditButton *> widgets;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TNoxButtonItem *item = m_buttons->Item(i);
        // A widget is reused when it already shows this item in the same host. Separators get a
        // null slot, so entry i of m_buttonWidgets always belongs to item i.
        TNoxEditButton *widget = item->IsSeparator() || !host ? nullptr : ButtonOf(item);
        if (widget && widget->parentWidget() != host)
            widget = nullptr;
        if (!item->IsSeparator() && host && !widget) {
            widget = new TNoxEditButton(host, item, !m_buttonsOutside);
            widget->setObjectName(objectName() + QStringLiteral("Button%1").arg(i));
        }
        widgets.push_back(widget);
    }
    // Widgets not reused in the new list are deleted.
    for (TNoxEditButton *old : m_buttonWidgets)
        if (old && std::find(widgets.begin(), widgets.end(), old) == widgets.end())
            delete old;
    m_buttonWidgets = std::move(widgets);
    PlaceButtons();
}

void TNoxEdit::PlaceButtons()
{
    const int frame = m_border ? 1 : 0;
    // Inside buttons are squares of the height minus the frame on both sides: a 22-pixel edit with
    // a border gives 20.
    const int side = std::max(0, height() - 2 * frame);
    // Inside buttons are laid out right to left, so the first item is rightmost. With width 100
    // and a border, the first spans x 79 to 98 and the second starts at x 59.
    int insideRight = width() - frame;
    int outsideLeft = geometry().right() + 1;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TNoxButtonItem *item = m_buttons->Item(i);
        TNoxEditButton *b =
            i < static_cast<int>(m_buttonWidgets.size()) ? m_buttonWidgets[static_cast<size_t>(i)] : nullptr;
        if (!b) {
            item->SetRect({});
            continue;
        }
        b->Sync();
        if (!item->Visible()) {
            b->hide();
            item->SetRect({});
            continue;
        }
        QRect r;
        if (m_buttonsOutside) {
            // Outside buttons run left to right from the edit's right edge, in parent coordinates,
            // as squares of the edit's height.
            r = QRect(outsideLeft, geometry().top(), height(), height());
            outsideLeft += height();
        } else {
            insideRight -= side;
            r = QRect(insideRight, frame, side, side);
        }
        item->SetRect(r);
        b->setGeometry(r);
        // Outside buttons show only while the edit is visible in the parent; inside ones hide with
        // the edit as its children.
        b->setVisible(m_buttonsOutside ? isVisibleTo(parentWidget()) : true);
    }
    const int iconWidth = m_images && m_images->HasIndex(m_imageIndex) ? m_images->TileSize().width() + 2 : 0;
    // The left margin clears the frame and the image; the right margin reserves the width the
    // inside buttons took. With outside buttons insideRight stays at width − frame, so the right
    // margin is frame + 1.
    setTextMargins(frame + 1 + iconWidth, 0, width() - insideRight + 1, 0);
    UpdateValidationIcon();
    update();
}

void TNoxEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    // The image is drawn after the base paint, at the left, vertically centred.
    if (m_images && m_images->HasIndex(m_imageIndex)) {
        const QSize tile = m_images->TileSize();
        m_images->Draw(painter, (m_border ? 1 : 0) + 1, (height() - tile.height()) / 2, m_imageIndex, isEnabled());
    }
    if (m_border) {
        painter.setPen(FrameColor());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TNoxEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad modifier is the only one allowed with Enter.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (m_enterAsTab) {
            // EnterAsTab turns Enter into a move to the next control.
            focusNextPrevChild(true);
            event->accept();
            return;
        }
        // The form gets Enter as its dialog key: QLineEdit passes it on to the default button.
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Ctrl+A (keypad modifier allowed) always selects the whole text.
    if (key == Qt::Key_A && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        selectAll();
        event->accept();
        return;
    }
    // Alt+Down or F4 presses the edit's first button.
    if ((key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || key == Qt::Key_F4) {
        PressFirstButton();
        event->accept();
        return;
    }
    if (IsTypedCharacter(event)) {
        // A list-only edit swallows typed characters; the keys IsTypedCharacter rejects still
        // reach QLineEdit.
        if (m_listOnly) {
            event->accept();
            return;
        }
        // The keypad's period or comma inserts the locale's decimal separator instead, so either
        // key gives "," where that is the separator. When read-only, the key is swallowed.
        if ((event->modifiers() & Qt::KeypadModifier) && (key == Qt::Key_Period || key == Qt::Key_Comma)) {
            if (!isReadOnly())
                insert(QString::fromStdString(Formats().decimalSeparator));
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNoxEdit::PressFirstButton()
{
    // Only inside buttons react to the keyboard: the first visible, enabled one is clicked.
    if (m_buttonsOutside)
        return;
    for (TNoxEditButton *b : m_buttonWidgets)
        if (b && b->isVisible() && b->isEnabled()) {
            b->click();
            return;
        }
}

void TNoxEdit::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    QLineEdit::enterEvent(event);
}

void TNoxEdit::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QLineEdit::leaveEvent(event);
}

void TNoxEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void TNoxEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

void TNoxEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // A new size changes the inside buttons' squares, the text margins and the icon's place.
    PlaceButtons();
}

void TNoxEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    // Outside buttons and the icon sit in the parent, so they must follow the edit.
    PlaceButtons();
}

void TNoxEdit::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // Outside buttons become visible again together with the edit.
    PlaceButtons();
}

void TNoxEdit::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    // Outside buttons are siblings and must be hidden by hand; the validation icon is removed.
    for (TNoxEditButton *b : m_buttonWidgets)
        if (b && b->parentWidget() != this)
            b->hide();
    UpdateValidationIcon();
}

void TNoxEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The buttons re-read their enabled state from their items.
    if (event->type() == QEvent::EnabledChange)
        for (TNoxEditButton *b : m_buttonWidgets)
            if (b)
                b->Sync();
}

bool TNoxEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // The base class runs first so parentWidget() is already the new parent; outside buttons
        // are then rebuilt there.
        const bool result = QLineEdit::event(event);
        if (m_buttonsOutside)
            RebuildButtons();
        UpdateValidationIcon();
        return result;
    }
    return QLineEdit::event(event);
}

// ---------------------------------------------------------------------------------------------
// TComboContainer

TComboContainer::TComboContainer(QWidget *owner) : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint)
{
    // A frameless popup holding the list; the combo sizes and places it on each drop-down.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstDropDown"));
    m_list->setFrameShape(QFrame::Box);
    // The combo decides the size; the list's own minimum would overrule a short list.
    m_list->setMinimumSize(1, 1);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_list);
}

void TComboContainer::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Closed fires on every hide, including when Qt closes the popup after a click outside it.
    emit Closed();
}

// ---------------------------------------------------------------------------------------------
// TNoxComboBox

TNoxComboBox::TNoxComboBox(QWidget *parent) : TNoxEdit(parent)
{
    // A combo keeps its button inside, frees the popup on close and accepts no typed text.
    SetButtonsOutside(false);
    SetComboCleanup(visual::ComboCleanup::cmFree);
    SetListOnly(true);
    m_dropDownAction = new QAction(QString::fromStdString(Translate("ComboDropDown")), this);
    // The drop-down button's action toggles the list.
    connect(m_dropDownAction, &QAction::triggered, this, [this] { IsDroppedDown() ? CloseUp() : DropDown(); });
    m_comboButton = Buttons()->Add(m_dropDownAction);
    // The text is mapped to the index of its first exact match in Items, or −1. ItemIndexChanged
    // fires only when the index changes.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int index = static_cast<int>(m_items.indexOf(text));
        if (index != m_itemIndex) {
            m_itemIndex = index;
            emit ItemIndexChanged(index);
        }
    });
    UpdateComboButton();
}

TNoxComboBox::~TNoxComboBox() { delete m_container; }

void TNoxComboBox::SetItems(const QStringList &items)
{
    m_items = items;
    // The index is recomputed from the current text without emitting ItemIndexChanged.
    m_itemIndex = static_cast<int>(m_items.indexOf(text()));
    UpdateComboButton();
}

void TNoxComboBox::SetItemIndex(int index)
{
    // The index is checked against the item count before it is used.
    visual::CheckItemIndex(index, static_cast<int>(m_items.size()));
    // −1 clears the text. setText fires the textChanged handler first, which may already store and
    // emit the index. With Items [a, b, a], SetItemIndex(2) sets "a": the handler stores 0 and
    // emits, then the index is set to 2 and emitted again.
    setText(index < 0 ? QString() : m_items[index]);
    if (m_itemIndex != index) {
        m_itemIndex = index;
        emit ItemIndexChanged(index);
    }
    QAccessibleValueChangeEvent e(this, text());
    QAccessible::updateAccessibility(&e);
}

void TNoxComboBox::SetHideComboButtonOnNoItems(bool on)
{
    m_hideButtonOnNoItems = on;
    UpdateComboButton();
}

// The button hides only when the option is on and the list is empty.
void TNoxComboBox::UpdateComboButton() { m_dropDownAction->setVisible(!(m_hideButtonOnNoItems && m_items.isEmpty())); }

bool TNoxComboBox::IsDroppedDown() const { return m_container && m_container->isVisible(); }

void TNoxComboBox::DropDown()
{
    // Does nothing while the list is already down, or the combo is locked or disabled.
    if (IsDroppedDown() || Locked() || !isEnabled())
        return;
    // The popup is built on first use. Under cmFree it is deleted on close, so it is built again
    // on the next drop-down.
    if (!m_container) {
        m_container = new TComboContainer(this);
        m_container->setObjectName(QStringLiteral("TComboContainer"));
        connect(m_container, &TComboContainer::Closed, this, &TNoxComboBox::ContainerClosed);
        QListWidget *list = m_container->List();
        // Rows outside Items are ignored, but any choice closes the list.
        auto choose = [this](int row) {
            if (row >= 0 && row < m_items.size())
                SetItemIndex(row);
            CloseUp();
        };
        connect(list, &QListWidget::itemClicked, this,
                [list, choose](QListWidgetItem *item) { choose(list->row(item)); });
        connect(list, &QListWidget::itemActivated, this,
                [list, choose](QListWidgetItem *item) { choose(list->row(item)); });
    }
    QListWidget *list = m_container->List();
    // The list is refilled on every drop-down, so it always shows the current Items.
    list->clear();
    list->addItems(m_items);
    list->setCurrentRow(m_itemIndex);
    // The row height comes from the first row, falling back to the font height + 2 when the list
    // is empty, and is never below 1.
    const int itemHeight =
        std::max(1, list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : fontMetrics().height() + 2);
    const QSize size = visual::DropDownSize(width(), itemHeight, m_dropDownCount, static_cast<int>(m_items.size()));
    const int frame = 2 * list->frameWidth();
    m_container->resize(size.width(), size.height() + frame);
    // The popup opens just below the edit, 1 pixel in from its left, in screen coordinates.
    m_container->move(mapToGlobal(QPoint(1, height())));
    m_container->show();
    list->setFocus();
    // Marking both flags tells assistive tools that the expanded and collapsed states changed.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent e(this, changed);
    QAccessible::updateAccessibility(&e);
}

void TNoxComboBox::CloseUp()
{
    // Hiding fires Closed, which runs ContainerClosed.
    if (m_container && m_container->isVisible())
        m_container->hide(); // Closed() does the clean-up
}

void TNoxComboBox::ContainerClosed()
{
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent e(this, changed);
    QAccessible::updateAccessibility(&e);
    if (ComboCleanup() == visual::ComboCleanup::cmFree && m_container) {
        // deleteLater, because this runs from inside the container's own hideEvent.
        m_container->deleteLater();
        m_container = nullptr;
    }
}

void TNoxComboBox::PressFirstButton()
{
    // Only while the drop-down button is visible and enabled; it toggles the list.
    if (m_comboButton->Visible() && m_comboButton->Enabled())
        IsDroppedDown() ? CloseUp() : DropDown();
}

void TNoxComboBox::keyPressEvent(QKeyEvent *event)
{
    std::optional<visual::ComboKey> key;
    // Only Up, Down and Delete count here, with no modifier other than keypad.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        if (event->key() == Qt::Key_Up)
            key = visual::ComboKey::Up;
        else if (event->key() == Qt::Key_Down)
            key = visual::ComboKey::Down;
        else if (event->key() == Qt::Key_Delete)
            key = visual::ComboKey::Delete;
    }
    if (key) {
        // ComboKeyIndex gives the new index, or nothing when the key changes no selection.
        const std::optional<int> index =
            visual::ComboKeyIndex(*key, m_itemIndex, static_cast<int>(m_items.size()), ListOnly(), Locked());
        if (index)
            SetItemIndex(*index);
        // The key is consumed when it produced an index, for Up and Down always, and for Delete
        // when locked. An unhandled Delete on an unlocked combo goes on to the edit.
        if (index || *key != visual::ComboKey::Delete || Locked()) {
            event->accept();
            return;
        }
    }
    TNoxEdit::keyPressEvent(event);
}
