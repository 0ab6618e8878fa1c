// SPDX-License-Identifier: GPL-2.0-only
// Linked only into ThreadSanitizer builds (see cmake/Sanitizers.cmake).
//
// ThreadSanitizer cannot see how Qt hands a call from one thread to another:
// the event queue's lock and the semaphore of a blocking hand-over are futexes
// inside libQt6Core, which is not built with the sanitizer. Every bridge call
// would then look like a race between the worker's data and the UI thread's
// use of it. This tells the sanitizer what Qt guarantees, and nothing more:
// what a thread did before it handed a call or posted an event to an object
// happens before the call runs, or the event arrives, on the object's thread,
// and what the call did there happens before a blocking hand-over returns.
// The order is kept per receiving object. Our own accesses on either side are
// still checked.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs every handed-over call on the UI thread between the two annotations.
class HandOverOrder final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // A posted event was made by the thread that posted it.
        __tsan_acquire(receiver);
        if (event->type() != QEvent::MetaCall)
            return false;
        __tsan_acquire(receiver);
        receiver->event(event);
        __tsan_release(receiver);
        return true;
    }
};

void installHandOverOrder()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new HandOverOrder(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installHandOverOrder)

// Events our code posts to another thread reach Qt through this function; this
// definition in the program comes first, and passes each event on to Qt's own.
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using Implementation = void (*)(QObject*, QEvent*, int);
    static const auto qtImplementation =
        reinterpret_cast<Implementation>(dlsym(RTLD_NEXT, "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi"));
    if (!qtImplementation) {
        std::fprintf(stderr, "QCoreApplication::postEvent not found in Qt\n");
        std::abort();
    }
    __tsan_release(receiver);
    qtImplementation(receiver, event, priority);
}

// Our code's hand-overs reach Qt through this function; this definition in the
// program comes first, and passes each call on to Qt's own.
bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using Implementation = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qtImplementation = reinterpret_cast<Implementation>(
        dlsym(RTLD_NEXT,
              "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv"));
    if (!qtImplementation) {
        std::fprintf(stderr, "QMetaObject::invokeMethodImpl not found in Qt\n");
        std::abort();
    }
    // After a blocking hand-over Qt frees the call on this thread, once it has
    // run on the other; held here, it is freed after the annotation that
    // orders it behind that run. A queued call is freed by the thread it ran on.
    const bool blocking = type == Qt::BlockingQueuedConnection;
    if (blocking)
        slot->ref();
    __tsan_release(object);
    const bool invoked = qtImplementation(object, slot, type, ret);
    __tsan_acquire(object);
    if (blocking)
        slot->destroyIfLastRef();
    return invoked;
}
