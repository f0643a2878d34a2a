// StopSignals: the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT) as a Qt
// signal, requested(), on the thread that made the object, from its event loop.
//
// While the object lives, such a signal does not end the process: its handler only notes the
// signal, and requested() follows in the event loop (also in the loop of a modal box), once, for
// the first signal; later ones are taken and ignored, so the program can end the ordinary way.
// A signal the program was started with ignored (nohup, a background job) stays ignored. Once
// the program has ended that way, endAsAsked() ends the process by the signal's default action,
// so that whoever started it sees it end of that signal. A step the system refuses leaves that
// signal's default action in place.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The first signal taken; 0 while there has been none.
    int received() const { return m_received; }

    // Ends the process by the default action of `signal`; returns only if that does not end it.
    static void endAsAsked(int signal);

signals:
    void requested(int signal);

private:
    void take();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
