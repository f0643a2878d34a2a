// DeviceWatch: tells the serial control, on the thread that owns it, when an open device has
// something to read or room to write.
//
// readable() fires, while read interest is on, when the device has data or news (an error, a
// hang-up) for read(); writable() fires, while write interest is on, when the device takes more.
// Read interest starts on, write interest off. After
// stop() neither fires again; the watch may be the very sender that brought the caller there, so
// the control deletes it later, never at once. A watch that cannot be set up is no watch: the
// device returns nullptr and the control reads only when asked.
#pragma once

#include <QObject>

class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setReadWanted(bool wanted) = 0;
    virtual void setWriteWanted(bool wanted) = 0;
    virtual void stop() = 0;

signals:
    void readable();
    void writable();
};
