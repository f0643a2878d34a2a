// ErrorReport: what happens to an error that an event handler does not trap.
//
// run() runs one handler. A refused call it lets through (CommError) ends that handler there and
// is shown in a modal box titled "Quillet" with the error's number and description; then the
// program carries on with the next event. Nothing the user typed or received is lost.
#pragma once

#include "serial/comm_error.h"

#include <exception>
#include <utility>

class MessageBoxes;

class ErrorReport
{
public:
    explicit ErrorReport(MessageBoxes &boxes) : m_boxes(boxes) {}

    template<class Handler>
    void run(Handler &&handler) noexcept
    {
        try {
            std::forward<Handler>(handler)();
        } catch (const CommError &e) {
            show(e);
        } catch (const std::exception &e) {
            showUnexpected(e);
        }
    }

    void show(const CommError &error) noexcept;

private:
    void showUnexpected(const std::exception &error) noexcept;
    void present(const QString &text) noexcept;

    MessageBoxes &m_boxes;
};
