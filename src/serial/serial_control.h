// SerialControl: the serial port control that the window holds as MSComm1.
//
// It is driven through its properties CommPort, Settings, RThreshold, SThreshold, PortOpen,
// Output, Input and CommEvent, and reports through one signal, OnComm. Everything runs on the
// thread that owns it: arrivals and writability come from the device's watch (device_watch.h). It
// checks the properties, opens and closes the device, watches it, and delivers the events; what
// arrives goes through a ReceivePipeline, what goes out waits in a SendQueue.
//
// Naming: the properties and the event the window uses keep the names the window knows them by
// (CommPort, Settings, PortOpen, Input, CommEvent, OnComm; writing through Qt's set- prefix, so
// Output is setOutput), and so does the one signal this program adds beside OnComm, Failed;
// every other member is in Qt's camelCase (devicePath, outputQueued).
//
// Contract:
// - A refused call throws CommError and changes nothing: a refused open leaves the port closed,
//   a refused Settings value leaves the old one in force.
// - Output never blocks and never drops text. Text goes out in the line's encoding (Encoding,
//   UTF-8 unless set; text_encoder.h); a text holding a character the encoding cannot write is
//   refused whole (CommError::Unwritable, naming it) and nothing goes out. What the device does not
//   take at once is queued and written as the device drains (the write notifier is on only while
//   the queue holds data). The send buffer counts as full, and TxFull is raised once, when more
//   than OutBufferSize bytes wait and the device has taken none of them for SendStallLimit: the
//   line has stopped, not merely slowed. The text still waits and goes out when the line moves.
// - Received bytes are freed of their error marks and decoded in the line's encoding by a decoder
//   (text_decoder.h) that keeps a character split across reads whole: the text never depends on
//   how the bytes were cut into reads, each ill-formed sequence becomes one U+FFFD per maximal
//   subpart, and every other byte keeps its character. The text waits in a receive buffer of
//   InBufferSize characters; when it is full the device is not read until Input is. A line that
//   trickles is read in gatherings (ReadPacer): after a read of a slow line soon after another, the
//   line is left unread for a few milliseconds; the first arrival after a quiet spell, and a fast
//   line, are read at once. The pacing goes by a PaceClock: the machine's steady clock, or one
//   that a test sets (setReadClock); so does the send buffer's stall (setSendClock).
// - OnComm is never raised inside a receive handler, and only receive events (code 2) are raised
//   while the handler of another event is still running (an error's message box runs an event
//   loop of its own): received text keeps reaching the window while a box is open, in order and
//   once. Every other event, and a failure, waits while any handler runs, merged by kind, and
//   follows in order when the handlers return. CommEvent reads the code of the event whose
//   handler is running (after a receive event raised inside a handler, that handler's again).
// - A hang-up (adapter pulled out) stops all watching at once and closes the device. A character
//   the line left unfinished shows as U+FFFD; the text received before the loss is delivered
//   first, then the loss is reported once through Failed. PortOpen then reads false and the next
//   open starts afresh.
// - Opening first delivers what the last line left, in order: its text, its waiting events, the
//   report of its loss. Only what a running handler holds back (see above) follows it later;
//   nothing is dropped.
#pragma once

#include "serial/comm_error.h"
#include "serial/event_queue.h"
#include "serial/line_encoding.h"
#include "serial/line_settings.h"
#include "serial/pace_clock.h"
#include "serial/read_pacer.h"
#include "serial/receive_pipeline.h"
#include "serial/send_queue.h"
#include "serial/text_encoder.h"
#include "serial/serial_device.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeviceWatch;

class SerialControl : public QObject
{
    Q_OBJECT

public:
    using PortLocator = std::function<QString(int port)>;
    using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;

    // Stored settings that the program never changes.
    static constexpr qsizetype InBufferSize = 1024;
    static constexpr qsizetype OutBufferSize = 512;
    static constexpr char ParityReplace = '?';
    static constexpr std::chrono::milliseconds SendStallLimit{2000};

    // A control on the machine's own ports.
    explicit SerialControl(QObject *parent = nullptr);
    // A control whose port numbers and devices come from the caller (tests, the benchmark).
    SerialControl(PortLocator locator, DeviceFactory factory, QObject *parent = nullptr);
    ~SerialControl() override;

    short CommPort() const { return m_commPort; }
    void setCommPort(short port);

    QString Settings() const { return m_settings.toString(); }
    void setSettings(const QString &settings);

    short RThreshold() const { return m_receive.threshold(); }
    void setRThreshold(short threshold);

    short SThreshold() const { return m_sThreshold; }
    void setSThreshold(short threshold);

    // The line's character encoding, both ways; a change applies to what is sent and received
    // from then on.
    LineEncoding Encoding() const { return m_encoder.encoding(); }
    void setEncoding(LineEncoding encoding);

    bool PortOpen() const { return m_device != nullptr; }
    void setPortOpen(bool open);

    // Transmits the text's characters in order.
    void setOutput(const QString &text);

    // All received characters not read yet; they are removed.
    QString Input();

    // The code of the event being delivered.
    comm::EventCode CommEvent() const { return m_commEvent; }

    // The device path of the open port, for messages; empty when closed.
    QString devicePath() const;
    // The device the port number names now: the open device, or the one an open would try;
    // empty when there is none.
    QString portDevice() const;
    // Bytes handed to Output that the device has not taken yet.
    qsizetype outputQueued() const { return m_send.size(); }

    // Paces the reads by `clock`, or times a stopped line's send buffer by it, instead of the
    // machine's steady clock (for tests: a clock the test moves). The clock must outlive the
    // control, and serve only this one use; set it while the port is closed.
    void setReadClock(PaceClock *clock);
    void setSendClock(PaceClock *clock);

signals:
    void OnComm();
    // A failure found while watching the line, when no call is there to refuse.
    void Failed(const CommError &error);

private:
    static void checkThreshold(short threshold, const char *name);
    void openPort();
    void closePort();
    // Stops watching, closes the device with `unsent` still to go, empties the output queue.
    void releaseDevice(const QByteArray &unsent);
    void startWatching();
    void stopWatching();
    void onReadable();
    void onWritable();
    void gatheringEnded();
    void writeQueued();
    // Writes until the device takes no more; the failure that lost the line, if one did.
    std::optional<IoResult> writeWhatTheLineTakes();
    void lineLost(const IoResult &result);
    void raise(comm::EventCode code);
    void raise(const std::vector<comm::EventCode> &codes);
    void scheduleDelivery();
    // Ends a pass the watch began: what it raised is delivered now, in that pass of the event
    // loop, rather than in a pass of its own (which would wake the loop once more per read).
    void endWatchPass();
    void deliver();
    void deliverReceived();
    bool emitEvent(comm::EventCode code);

    PortLocator m_locator;
    DeviceFactory m_factory;

    short m_commPort = 1;
    LineSettings m_settings;
    short m_sThreshold = 0;
    comm::EventCode m_commEvent = comm::EvNone;

    std::unique_ptr<SerialDevice> m_device;
    DeviceWatch *m_watch = nullptr;

    ReceivePipeline m_receive{InBufferSize, ParityReplace};
    TextEncoder m_encoder{LineEncoding::Utf8};
    ReadPacer m_readPacer;
    SteadyPaceClock m_steadyClock{this};
    PaceClock *m_clock
        = &m_steadyClock; // its alarm is set while a trickle gathers: the line is not read meanwhile
    SteadyPaceClock m_sendClock{this};
    SendQueue m_send;

    EventQueue m_events;
    std::optional<CommError> m_failure;
    bool m_deliveryScheduled = false;
    bool m_inWatchPass = false; // onReadable or onWritable runs: it delivers when it ends
    bool m_delivering = false;  // a handler is running
    bool m_receiving = false;   // a receive handler is running
};
