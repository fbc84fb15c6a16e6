// The dispatcher of the desktop program: work posted from any thread runs on the Qt event loop of
// the UI thread (a queued call).
#pragma once

#include "platform/UiDispatcher.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QtUiDispatcher final : public platform::IUiDispatcher {
public:
    // receiver: an object living in the UI thread; work is dropped once it is gone.
    explicit QtUiDispatcher(QObject *receiver);
    void Post(std::function<void()> task) override;

private:
    QPointer<QObject> m_receiver;
};
