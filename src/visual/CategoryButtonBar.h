// TCategoryButtonBar: the vertical bar of large buttons in the main window's left panel. Buttons
// are grouped under category headers; each button is bound to a QAction (caption, hint, enabled
// state and trigger come from the action). The control paints the button backgrounds itself and
// leaves icon and caption to an owner-draw callback, so the main window decides their look.
//
// Keyboard: the bar is one Tab stop; Up / Down (Home / End) move the focus over the category
// headers and buttons, Space or Enter presses the focused one (a button triggers its action, a
// header collapses or expands its category). Assistive technology sees the bar as a tool bar whose
// children are the headers (headings with the expand state) and the buttons (push buttons named by
// their caption, checked while selected, with the "press" action).
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class TCategoryButtonBar : public QWidget {
    Q_OBJECT

public:
    enum ButtonStateFlag { bsHot = 1, bsPressed = 2, bsSelected = 4 };
    Q_DECLARE_FLAGS(ButtonStates, ButtonStateFlag)

    // Draws icon and caption of one button into rect; the background is already painted.
    using DrawButtonFn = std::function<void(QPainter &, const QRect &, QAction *, ButtonStates)>;

    explicit TCategoryButtonBar(QWidget *parent = nullptr);
    ~TCategoryButtonBar() override;

    void setButtonSize(QSize size);
    QSize buttonSize() const { return m_buttonSize; }
    // Full-size buttons stretch across the bar's width; otherwise they keep buttonSize().width().
    void setFullSizeButtons(bool on);
    void setRegularButtonColor(const QColor &c);
    void setSelectedButtonColor(const QColor &c);
    QColor selectedButtonColor() const { return m_selectedColor; }
    void setDrawButton(DrawButtonFn fn);

    int categoryCount() const { return static_cast<int>(m_categories.size()); }
    // -1 when no category has that caption.
    int indexOfCategory(const QString &caption) const;
    // Appends a category and returns its index.
    int addCategory(const QString &caption, const QColor &color);
    QString categoryCaption(int category) const;
    void clearCategories();

    void addButton(int category, QAction *action);
    int buttonCount(int category) const;
    QAction *buttonAction(int category, int index) const;

    bool isCollapsed(int category) const;
    // Collapsing emits categoryCollapsed; the owner may answer by expanding again.
    void setCollapsed(int category, bool collapsed);

    QAction *selectedAction() const;
    void setSelectedAction(QAction *action);

    // Geometry in widget coordinates (empty when hidden by a collapsed category).
    QRect categoryRect(int category) const;
    QRect buttonRect(int category, int index) const;

    // Presses a button as a click does: selects it and triggers its action (when enabled).
    void activateButton(int category, int index);
    // The keyboard focus inside the bar: a button, or a header (index -1); category -1 = none.
    int focusCategory() const { return m_focus.category; }
    int focusButton() const { return m_focus.button; }
    void setFocusItem(int category, int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void categoryCollapsed(int category);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Button {
        QPointer<QAction> action;
    };
    struct Category {
        QString caption;
        QColor color;
        bool collapsed = false;
        std::vector<Button> buttons;
    };
    struct Hit {
        int category = -1;
        int button = -1; // -1 with a category: its header
        bool operator==(const Hit &) const = default;
    };

    int headerHeight() const;
    Hit hitTest(QPoint pos) const;
    void setHot(Hit hit);
    void actionChanged();

    std::vector<Category> m_categories;
    QSize m_buttonSize{80, 80};
    bool m_fullSize = true;
    QColor m_regularColor{Qt::white};
    QColor m_selectedColor{0xE6, 0xE6, 0xE6};
    DrawButtonFn m_draw;
    QPointer<QAction> m_selected;
    Hit m_hot;
    Hit m_pressed;
    Hit m_focus;

    // Headers and buttons in the order focus and assistive technology visit them.
    std::vector<Hit> items() const;
    friend class CategoryBarAccessible;
    friend class CategoryItemAccessible;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TCategoryButtonBar::ButtonStates)
