#include "app/services/QtUiDispatcher.h"

#include <QtCore/QMetaObject>

QtUiDispatcher::QtUiDispatcher(QObject *receiver) : m_receiver(receiver) {}

void QtUiDispatcher::Post(std::function<void()> task)
{
    QObject *receiver = m_receiver.data();
    if (!receiver)
        return;
    QMetaObject::invokeMethod(
        receiver, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}
