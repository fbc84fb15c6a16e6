// The framework's small controls:
//  * TNoxBorder: a one-pixel frame around one child control (a plain edit, filling it), coloured
//    HotColor while the mouse is over it, FocusColor while the child has the focus, CoolColor
//    otherwise, with the edit's label properties;
//  * TNoxActionButton: a button bound to a QAction (caption, hint, icon, enabled, checked, visible);
//  * TNoxBackgroundImage: tile ImageIndex of an image list at its top-left corner.
#pragma once

#include "visual/EditRules.h"
#include "visual/NoxImageList.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class TNoxControlLabel;
class QLabel;

class TNoxBorder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor HotColor READ HotColor WRITE SetHotColor)
    Q_PROPERTY(QColor CoolColor READ CoolColor WRITE SetCoolColor)
    Q_PROPERTY(QColor FocusColor READ FocusColor WRITE SetFocusColor)
    Q_PROPERTY(visual::LabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(int LabelDistance READ LabelDistance WRITE SetLabelDistance)
    Q_PROPERTY(QString LabelCaption READ LabelCaption WRITE SetLabelCaption)

public:
    explicit TNoxBorder(QWidget *parent = nullptr);

    QColor HotColor() const { return m_hotColor; }
    void SetHotColor(const QColor &c);
    QColor CoolColor() const { return m_coolColor; }
    void SetCoolColor(const QColor &c);
    QColor FocusColor() const { return m_focusColor; }
    void SetFocusColor(const QColor &c);
    QColor FrameColor() const;

    visual::LabelPosition LabelPosition() const;
    void SetLabelPosition(visual::LabelPosition p);
    int LabelDistance() const;
    void SetLabelDistance(int d);
    QString LabelCaption() const;
    void SetLabelCaption(const QString &caption);
    QLabel *Label() const;

    // The framed control (the first child widget), or nullptr.
    QWidget *Child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void AdoptChild(QWidget *child);
    void NameChild();

    TNoxControlLabel *m_label;
    QPointer<QWidget> m_child;
    QString m_childName; // the accessible name this border gave its child
    QColor m_hotColor, m_coolColor, m_focusColor;
    bool m_hot = false;
};

class TNoxActionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool HiliteBorder READ HiliteBorder WRITE SetHiliteBorder)
    Q_PROPERTY(bool DownBorder READ DownBorder WRITE SetDownBorder)

public:
    explicit TNoxActionButton(QWidget *parent = nullptr);

    QAction *Action() const { return m_action; }
    void SetAction(QAction *action);
    bool HiliteBorder() const { return m_hiliteBorder; }
    void SetHiliteBorder(bool on)
    {
        m_hiliteBorder = on;
        update();
    }
    bool DownBorder() const { return m_downBorder; }
    void SetDownBorder(bool on)
    {
        m_downBorder = on;
        update();
    }
    bool IsHot() const { return m_hot; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void SyncFromAction();

    QPointer<QAction> m_action;
    QMetaObject::Connection m_changed;
    bool m_hiliteBorder = true;
    bool m_downBorder = true;
    bool m_hot = false;
};

class TNoxBackgroundImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)

public:
    explicit TNoxBackgroundImage(QWidget *parent = nullptr);

    // Kept as a weak reference: a destroyed list is forgotten.
    TNoxImageList *ImageList() const { return m_imageList; }
    void SetImageList(TNoxImageList *list);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TNoxImageList> m_imageList;
    int m_imageIndex = -1;
};
