/*
 * Implements the border frame, the action button and the background image. TNoxBorder adopts its
 * first child widget as it is added. It fits the child to the contents rect inside a 1-pixel
 * margin, makes it the focus proxy and the label's buddy, and watches its focus to recolour the
 * frame. It also gives the child the label caption as its accessible name. TNoxActionButton copies
 * a QAction's properties whenever the action changes and triggers the action on click.
 * TNoxBackgroundImage paints one image-list entry and repaints when the list or the index is set.
 */
#include "visual/NoxControls.h"

#include "visual/NoxAccessible.h"
#include "visual/NoxButtons.h"
#include "visual/NoxEdit.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

// ---------------------------------------------------------------------------------------------
// TNoxBorder

TNoxBorder::TNoxBorder(QWidget *parent) : QWidget(parent), m_label(new TNoxControlLabel(this))
{
    // Makes sure Qt can build this control's accessible interface.
    visual::InstallAccessibleFactory();
    setAttribute(Qt::WA_Hover);
    // The 1-pixel margins keep the adopted child inside the drawn frame.
    setContentsMargins(1, 1, 1, 1);
}

void TNoxBorder::SetHotColor(const QColor &c)
{
    m_hotColor = c;
    update();
}

void TNoxBorder::SetCoolColor(const QColor &c)
{
    m_coolColor = c;
    update();
}

void TNoxBorder::SetFocusColor(const QColor &c)
{
    m_focusColor = c;
    update();
}

// Focus takes precedence over hover, and hover over idle. Each colour left unset (invalid) falls
// back to a palette colour.
QColor TNoxBorder::FrameColor() const
{
    const QPalette palette = QApplication::palette(this);
    if (m_child && m_child->hasFocus())
        return m_focusColor.isValid() ? m_focusColor : palette.color(QPalette::Active, QPalette::ButtonText);
    if (m_hot)
        return m_hotColor.isValid() ? m_hotColor : palette.color(QPalette::Active, QPalette::Highlight);
    return m_coolColor.isValid() ? m_coolColor : palette.color(QPalette::Disabled, QPalette::Text);
}

visual::LabelPosition TNoxBorder::LabelPosition() const { return m_label->Position(); }
void TNoxBorder::SetLabelPosition(visual::LabelPosition p) { m_label->SetPosition(p); }
int TNoxBorder::LabelDistance() const { return m_label->Distance(); }
void TNoxBorder::SetLabelDistance(int d) { m_label->SetDistance(d); }
QString TNoxBorder::LabelCaption() const { return m_label->Caption(); }
QLabel *TNoxBorder::Label() const { return m_label->Label(); }

void TNoxBorder::SetLabelCaption(const QString &caption)
{
    m_label->SetCaption(caption);
    NameChild();
}

void TNoxBorder::NameChild()
{
    // The framed edit is what the user types into: it carries the label as its accessible name,
    // unless it was given a name of its own.
    if (!m_child)
        return;
    const QString name = StripAccelerator(LabelCaption());
    // The child is renamed only when it has no name or still carries the name this border gave it,
    // so a name set elsewhere survives. m_childName records the name given for the next caption
    // change.
    if (m_child->accessibleName().isEmpty() || m_child->accessibleName() == m_childName) {
        m_child->setAccessibleName(name);
        m_childName = name;
    }
}

void TNoxBorder::AdoptChild(QWidget *child)
{
    // Only the first child widget is adopted; later ones, null and top-level windows are ignored.
    // The label object is a QObject, so childEvent's qobject_cast never passes it here.
    if (m_child || !child || child->isWindow())
        return;
    m_child = child;
    // The event filter lets the border see the child's focus changes.
    child->installEventFilter(this);
    setFocusProxy(child);
    m_label->SetBuddy(child);
    child->setGeometry(contentsRect());
    NameChild();
}

void TNoxBorder::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // The same child can arrive as both ChildAdded and ChildPolished; the second call does nothing
    // because m_child is already set.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded)
        if (auto *w = qobject_cast<QWidget *>(event->child()))
            AdoptChild(w);
}

bool TNoxBorder::eventFilter(QObject *watched, QEvent *event)
{
    // Repaints to switch the frame to or from the focus colour; the event is never consumed.
    if (watched == m_child && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void TNoxBorder::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    QWidget::enterEvent(event);
}

void TNoxBorder::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QWidget::leaveEvent(event);
}

void TNoxBorder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The child is refitted by hand only when no layout manages it.
    if (m_child && !layout())
        m_child->setGeometry(contentsRect());
}

void TNoxBorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(FrameColor());
    // Draws the rectangle one pixel in at the right and bottom so it stays inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------------------------
// TNoxActionButton

TNoxActionButton::TNoxActionButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // A click triggers the action only while the action itself is enabled.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action && m_action->isEnabled())
            m_action->trigger();
    });
}

void TNoxActionButton::SetAction(QAction *action)
{
    if (m_action == action)
        return;
    // The previous action's changed signal is disconnected before the new one is bound.
    disconnect(m_changed);
    m_action = action;
    if (action)
        m_changed = connect(action, &QAction::changed, this, &TNoxActionButton::SyncFromAction);
    SyncFromAction();
}

void TNoxActionButton::SyncFromAction()
{
    // With no action the button keeps whatever it last showed.
    if (!m_action)
        return;
    setText(m_action->text());
    setToolTip(m_action->toolTip());
    setIcon(m_action->icon());
    setEnabled(m_action->isEnabled());
    setCheckable(m_action->isCheckable());
    setChecked(m_action->isChecked());
    setVisible(m_action->isVisible());
    // A new text or icon changes sizeHint, so the layout has to be told.
    updateGeometry();
    update();
}

QSize TNoxActionButton::sizeHint() const
{
    // For a 40×15 caption with an icon the hint is 40 + 20 + 12 = 72 wide and max(15, 16) + 8 = 24
    // high.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, StripAccelerator(this->text()));
    const int iconSide = icon().isNull() ? 0 : 16 + 4;
    return QSize(text.width() + iconSide + 12, qMax(text.height(), 16) + 8);
}

void TNoxActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TNoxButtonDrawState state;
    state.enabled = isEnabled();
    state.hot = m_hot && state.enabled;
    state.down = isDown();
    state.checked = isChecked();
    state.focused = hasFocus();
    const QColor base = palette().color(QPalette::Button);
    // The icon is at most 16 pixels and shrinks on short buttons. The call below paints the icon
    // only, in a strip at the left, with hot, checked and focus off, so that strip gets no bevel
    // of its own.
    const int iconSide = icon().isNull() ? 0 : qMin(16, height() - 4);
    // Icon at the left, caption after it; the borders as on the title buttons.
    DrawNoxButton(painter, QRect(0, 0, iconSide ? iconSide + 8 : 0, height()), icon(),
                  TNoxButtonDrawState{false, state.down, state.enabled, false, false}, false, m_downBorder, base);
    painter.setPen(palette().color(state.enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // When pressed, the caption moves 1 pixel with the icon. Its left inset is the icon strip
    // (icon + 8) or 6 pixels without an icon.
    const int shift = state.down && m_downBorder ? 1 : 0;
    painter.drawText(rect().adjusted((iconSide ? iconSide + 8 : 6) + shift, shift, -6 + shift, shift),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    // The second pass has no icon and draws the bevel and focus frame over the whole button.
    DrawNoxButton(painter, rect(), QIcon(), state, m_hiliteBorder, m_downBorder, base);
}

void TNoxActionButton::keyPressEvent(QKeyEvent *event)
{
    // Plain Enter clicks the button as Space would; with any modifier the key goes to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TNoxActionButton::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TNoxActionButton::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TNoxBackgroundImage

TNoxBackgroundImage::TNoxBackgroundImage(QWidget *parent) : QWidget(parent) { visual::InstallAccessibleFactory(); }

void TNoxBackgroundImage::SetImageList(TNoxImageList *list)
{
    m_imageList = list;
    update();
}

void TNoxBackgroundImage::SetImageIndex(int index)
{
    m_imageIndex = index;
    update();
}

void TNoxBackgroundImage::paintEvent(QPaintEvent *)
{
    // Nothing is painted without a list or with an index the list does not have.
    if (!m_imageList || !m_imageList->HasIndex(m_imageIndex))
        return;
    QPainter painter(this);
    // The last argument selects the enabled or disabled look of the image.
    m_imageList->Draw(painter, 0, 0, m_imageIndex, isEnabled());
}
