#include "window/error_report.h"

#include "link/message_boxes.h"

#include <QString>

namespace {
const QString kTitle = QStringLiteral("Quillet");
}

void ErrorReport::show(const CommError &error) noexcept
{
    present(QStringLiteral("エラー番号 %1\n\n%2").arg(int(error.code())).arg(error.description()));
}

void ErrorReport::showUnexpected(const std::exception &error) noexcept
{
    present(QStringLiteral("予期しないエラー\n\n%1").arg(QString::fromLocal8Bit(error.what())));
}

void ErrorReport::present(const QString &text) noexcept
{
    try {
        m_boxes.msgBox(text, msgbox::Critical, kTitle);
    } catch (...) {
        // A box that cannot be shown must not take the program down with it.
    }
}
