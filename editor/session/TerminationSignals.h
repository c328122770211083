#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP (a session logging out) and SIGINT (Ctrl+C) delivered into the event loop:
// the handler only writes the signal number into a socket pair, and the
// notifier on its other end emits received() on the user-interface thread.
// One instance per process; the default actions come back when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
